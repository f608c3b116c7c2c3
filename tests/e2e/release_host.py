"""A release host of the tests' own: HTTPS on loopback with a certificate from
a test CA made with openssl at test time, and packages signed at test time by
the real minisign tool."""
import base64
import http.server
import os
import socket
import ssl
import subprocess
import threading


def make_test_ca(folder):
    """A CA and a certificate for 127.0.0.1 signed by it; gives (ca.pem, server.pem, server.key)."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Quenby test CA")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


class Signer:
    """A minisign key pair made for the test, without a password."""

    def __init__(self, folder, name="release"):
        self.public = os.path.join(folder, name + ".pub")
        self.secret = os.path.join(folder, name + ".key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.public, "-s", self.secret],
                       check=True, capture_output=True)

    def pubkey(self):
        """The key in the form the updater is configured with: Base64 of the key file's text."""
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, path, legacy=False, trusted_comment=None):
        """The text of the signature file that minisign makes for `path`."""
        sig = path + ".minisig"
        args = ["minisign", "-S", "-s", self.secret, "-m", path, "-x", sig]
        if legacy:
            args.append("-l")
        if trusted_comment is not None:
            args += ["-t", trusted_comment]
        subprocess.run(args, check=True, capture_output=True)
        with open(sig) as f:
            return f.read()


def signature_field(signature_text):
    """The signature as a manifest carries it: Base64 of the signature file."""
    return base64.b64encode(signature_text.encode()).decode()


class Route:
    """One answer of the host. `length=False` sends the body in chunks without
    Content-Length; `hold` (an Event) stops the body halfway until it is set;
    `drop` closes the connection without an answer."""

    def __init__(self, status=200, body=b"", content_type="application/octet-stream",
                 length=True, hold=None, drop=False):
        self.status, self.body, self.content_type = status, body, content_type
        self.length, self.hold, self.drop = length, hold, drop


class ReleaseHost:
    """HTTPS on 127.0.0.1 with routes by path; it records each request's path and headers."""

    def __init__(self, cert, key):
        self.routes = {}
        self.requests = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host.requests.append((self.path, dict(self.headers)))
                route = host.routes.get(self.path, Route(status=404, body=b"not here"))
                if route.drop:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.send_response(route.status)
                self.send_header("Content-Type", route.content_type)
                if route.length:
                    self.send_header("Content-Length", str(len(route.body)))
                else:
                    self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                if route.status == 204:
                    return
                half = len(route.body) // 2
                for start in range(0, len(route.body), 65536):
                    if route.hold is not None and start >= half:
                        self.wfile.flush()
                        route.hold.wait(30)
                        route.hold = None
                    self.write(route.body[start:start + 65536], route.length)
                if not route.length:
                    self.wfile.write(b"0\r\n\r\n")

            def write(self, part, with_length):
                if with_length:
                    self.wfile.write(part)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()
