"""A release host of the tests' own: HTTPS on loopback with a certificate of a
test authority made at test time by openssl, serving plugin archives made at
test time by GNU tar and bsdtar (tests/support/make-plugin-archive.sh).

    certificates = make_certificates(folder)
    with ReleaseHost(certificates) as host:       # https://127.0.0.1:<port>
        host.serve_archive(plugin_archive("gnu", folder, outside))
        ... host.requests, as ShowServer records them

The harness fetches the plugin from it when started with
QUENBY_HARNESS_RELEASE_HOST=host.address and QUENBY_HARNESS_TRUST_FILE=certificates.root.

A host can change how it speaks for the connections that follow: a
certificate that clients must refuse (add_refused_certificates, then
host.serve_tls(*certificates.refused("sha1"))), one old TLS version alone
(host.serve_tls(version=ssl.TLSVersion.TLSv1)), or plain HTTP on its port
(host.serve_plain()); host.serve_tls() goes back to the trusted chain.
"""
import os
import ssl
import subprocess
import warnings
from dataclasses import dataclass

from show_server import ShowServer

SUPPORT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../support"))
ARCHIVE_PATH = "/quenby-releases/cogs/plugin/com.zidivezuravered.cogs.plugin.tar.gz"


@dataclass
class Certificates:
    root: str   # the test authority, to be trusted
    chain: str  # the server's certificate and the intermediate authority
    key: str

    def refused(self, kind):
        """The chain and key of a kind of make-refused-certificates.sh."""
        folder = os.path.dirname(self.root)
        return os.path.join(folder, kind + "-chain.pem"), os.path.join(folder, kind + ".key")


def add_refused_certificates(certificates):
    subprocess.run(["bash", os.path.join(SUPPORT, "make-refused-certificates.sh"),
                    os.path.dirname(certificates.root)], check=True)


def make_certificates(folder):
    subprocess.run(["bash", os.path.join(SUPPORT, "make-test-certificates.sh"), str(folder)],
                   check=True)
    return Certificates(*(os.path.join(folder, name)
                          for name in ("root.pem", "server-chain.pem", "server.key")))


def plugin_archive(recipe, folder, outside):
    """The bytes of one archive of make-plugin-archive.sh; `outside` is the
    folder beside "plugins" that hostile recipes aim at."""
    out = os.path.join(folder, recipe + ".tgz")
    subprocess.run(["bash", os.path.join(SUPPORT, "make-plugin-archive.sh"), recipe, out,
                    str(outside)], check=True)
    with open(out, "rb") as f:
        return f.read()


class ReleaseHost(ShowServer):
    def __init__(self, certificates):
        super().__init__(port=0)
        self.certificates = certificates
        self.serve_tls()
        accept = self._server.get_request

        def get_request():
            # A client that refuses the certificate ends the handshake here,
            # which the server takes as one failed request and goes on.
            connection, address = accept()
            context = self._context
            if context is None:
                return connection, address
            return context.wrap_socket(connection, server_side=True), address

        self._server.get_request = get_request

    def serve_tls(self, chain=None, key=None, version=None):
        """TLS with `chain` and `key` (the trusted ones when not given),
        speaking only `version` when one is given."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if chain or version:
            # Level 0 lets OpenSSL serve weak keys, SHA-1 and TLS 1.0 and 1.1.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        if version:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                context.minimum_version = context.maximum_version = version
        context.load_cert_chain(chain or self.certificates.chain, key or self.certificates.key)
        self._context = context

    def serve_plain(self):
        """Plain HTTP on the host's port."""
        self._context = None

    @property
    def address(self):
        return f"{self.host}:{self.port}"

    def serve_archive(self, data, **options):
        self.answer(ARCHIVE_PATH, 200, data, {"Content-Type": "application/gzip"}, **options)

    def downloads(self):
        return [r for r in self.requests if r.path == ARCHIVE_PATH]
