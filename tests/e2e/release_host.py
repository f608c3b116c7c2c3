"""A release host of the tests' own: HTTPS on loopback with a certificate of a
test authority made at test time by openssl, serving plugin archives made at
test time by GNU tar and bsdtar (tests/support/make-plugin-archive.sh).

    certificates = make_certificates(folder)
    with ReleaseHost(certificates) as host:       # https://127.0.0.1:<port>
        host.serve_archive(plugin_archive("gnu", folder, outside))
        ... host.requests, as ShowServer records them

The harness fetches the plugin from it when started with
QUENBY_HARNESS_RELEASE_HOST=host.address and QUENBY_HARNESS_TRUST_FILE=certificates.root.
"""
import os
import ssl
import subprocess
from dataclasses import dataclass

from show_server import ShowServer

SUPPORT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../support"))
ARCHIVE_PATH = "/quenby-releases/cogs/plugin/com.zidivezuravered.cogs.plugin.tar.gz"


@dataclass
class Certificates:
    root: str   # the test authority, to be trusted
    chain: str  # the server's certificate and the intermediate authority
    key: str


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
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificates.chain, certificates.key)
        # A client that refuses the certificate ends the handshake in accept(),
        # which the server takes as one failed request and goes on.
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)

    @property
    def address(self):
        return f"{self.host}:{self.port}"

    def serve_archive(self, data, **options):
        self.answer(ARCHIVE_PATH, 200, data, {"Content-Type": "application/gzip"}, **options)

    def downloads(self):
        return [r for r in self.requests if r.path == ARCHIVE_PATH]
