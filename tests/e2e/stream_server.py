"""A loopback HTTP server whose bodies are generated as they go out, so that a
test can serve hundreds of MiB without holding them: GET /<size> answers
`size` bytes of "x" with a Content-Length, GET /chunked/<size> the same in
chunks without one. `wait_for_sent(n)` waits until n bodies have gone out
whole. Stops with its `with` block."""
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PIECE = b"x" * 65536


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        chunked = parts[0] == "chunked"
        size = int(parts[-1])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        try:
            left = size
            while left > 0:
                piece = PIECE[:min(left, len(PIECE))]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                left -= len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            self.server.count_sent()
        except OSError:
            pass  # the client let go of the body


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address):
        super().__init__(address, _Handler)
        self.sent = 0
        self.lock = threading.Condition()

    def count_sent(self):
        with self.lock:
            self.sent += 1
            self.lock.notify_all()


class StreamServer:
    def __init__(self, host="127.0.0.1", port=8000):
        self._server = _Server((host, port))
        self.url = f"http://{host}:{port}"

    def wait_for_sent(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        with self._server.lock:
            while self._server.sent < count:
                left = deadline - time.monotonic()
                assert left > 0, f"{self._server.sent} bodies sent, expected {count}"
                self._server.lock.wait(left)

    def __enter__(self):
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
