"""A show server of the tests' own: a small HTTP server on loopback whose
answers each test sets, and which records every request it gets.

    with ShowServer() as server:                  # 127.0.0.1:8000
        server.answer("/gamecontrol/cogs/check", 200, {"result": "ok"})
        ...
        [request] = server.requests
        request.method, request.path, request.header("Content-Type"), request.body

An answer is set per path (any method); a path without one gets 404 with
{"detail": "Not Found"}. An answer may be held back until the test sets an
event (`hold`), send its body some time after its head (`body_delay`), or
announce a longer body than it sends and then close the connection
(`content_length`), as a server that fails halfway does. It may
also come in chunks without a length (`chunked`), stop after `hold_after`
bytes of its body until `hold` is set, or never come: the connection closes
at once (`drop`), or go on and on (`stream_up_to`: the body over and over,
in chunks, until the client lets go or that many bytes went out, far more than
a client should take; `streamed(path)` tells how many bytes went out once the
stream has ended). The body of an answer may be bytes, text, or any
other value, which is sent as JSON. A request is recorded before it is
answered, CONNECT requests (a proxy's tunnel) included, which are refused.
"""
import errno
import json
import socket
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SHOW_SERVER_PORT = 8000


@dataclass
class Request:
    method: str
    path: str
    headers: list  # [(name, value)] in the order received
    body: bytes
    at: float = field(default_factory=time.monotonic)  # when it came in

    def header(self, name):
        """The value of the first header of this name (any letter case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key.lower() for key, _ in self.headers]


@dataclass
class Answer:
    status: int = 200
    body: object = b""
    headers: dict = field(default_factory=dict)
    delay: float = 0.0  # seconds before the answer goes out
    hold: threading.Event = None  # the answer goes out once it is set (`hold_limit` s at most)
    content_length: int = None  # announced instead of the body's own length
    chunked: bool = False  # Transfer-Encoding: chunked, no Content-Length
    hold_after: int = None  # with `hold`: the head and this much body go out first
    drop: bool = False  # the connection closes without an answer
    stream_up_to: int = None  # the body again and again, chunked, until the client lets go
    hold_limit: float = 30.0
    body_delay: float = 0.0  # seconds between the head and the body

    def encoded(self):
        if isinstance(self.body, bytes):
            return self.body, "application/octet-stream"
        if isinstance(self.body, str):
            return self.body.encode(), "text/plain; charset=utf-8"
        return json.dumps(self.body).encode(), "application/json"


class ShowServer:
    def __init__(self, port=SHOW_SERVER_PORT, host="127.0.0.1", bind_timeout=60):
        self.host = host
        self._answers = {}
        self._requests = []
        self._streamed = {}
        self._connections = set()  # open ones, which `stop` closes
        self._lock = threading.Condition()
        self._server = self._bind(host, port, bind_timeout)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    @property
    def url(self):
        return f"http://{self.host}:{self.port}"

    def _bind(self, host, port, timeout):
        """Waits, within `timeout`, for the port to be free: another test run on
        this machine may hold it for a while."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return ThreadingHTTPServer((host, port), self._handler_class())
            except OSError as e:
                if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        """Stops listening and closes the connections kept alive, so that no
        later request finds this server's answers on one of them."""
        self._server.shutdown()
        self._server.server_close()
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def answer(self, path, status=200, body=b"", headers=None, delay=0.0, hold=None,
               content_length=None, chunked=False, hold_after=None, drop=False,
               stream_up_to=None, hold_limit=30.0, body_delay=0.0):
        """Sets the answer to every request of `path` (without its query)."""
        with self._lock:
            self._answers[path] = Answer(status, body, dict(headers or {}), delay, hold,
                                         content_length, chunked or bool(stream_up_to),
                                         hold_after, drop, stream_up_to, hold_limit, body_delay)
            self._streamed.pop(path, None)

    def streamed(self, path, timeout=60):
        """The bytes of the streamed answer of `path` that went out, once it has ended."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while path not in self._streamed:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the client still reads the stream of {path}")
                self._lock.wait(left)
            return self._streamed[path]

    def _record_streamed(self, path, count):
        with self._lock:
            self._streamed[path.split("?", 1)[0]] = count
            self._lock.notify_all()

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    def clear(self):
        with self._lock:
            self._requests.clear()

    def wait_for_requests(self, count, timeout=15):
        """The recorded requests once there are at least `count` of them."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self._requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"{len(self._requests)} requests, expected {count}")
                self._lock.wait(left)
            return list(self._requests)

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def _answer_for(self, path):
        with self._lock:
            return self._answers.get(path.split("?", 1)[0],
                                     Answer(404, {"detail": "Not Found"}))

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                super().setup()
                with server._lock:
                    server._connections.add(self.connection)

            def finish(self):
                with server._lock:
                    server._connections.discard(self.connection)
                super().finish()

            def log_message(self, *args):
                pass

            def _read_body(self):
                if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                    body = b""
                    while True:
                        size = int(self.rfile.readline().split(b";")[0], 16)
                        if size == 0:
                            self.rfile.readline()
                            return body
                        body += self.rfile.read(size)
                        self.rfile.readline()
                return self.rfile.read(int(self.headers.get("Content-Length") or 0))

            def _handle(self):
                request = Request(self.command, self.path, list(self.headers.items()),
                                  self._read_body())
                server._record(request)
                if self.command == "CONNECT":
                    self.send_response(403)
                    self.send_header("Content-Length", "0")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.close_connection = True
                    return
                answer = server._answer_for(self.path)
                if answer.drop:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if answer.delay:
                    time.sleep(answer.delay)
                if answer.hold is not None and answer.hold_after is None:
                    answer.hold.wait(answer.hold_limit)
                body, content_type = answer.encoded()
                self.send_response(answer.status)
                headers = {"Content-Type": content_type, **answer.headers}
                for name, value in headers.items():
                    self.send_header(name, value)
                no_body = answer.status in (204, 304) or self.command == "HEAD"
                if not no_body and answer.chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                elif not no_body:
                    length = len(body) if answer.content_length is None else answer.content_length
                    self.send_header("Content-Length", str(length))
                if answer.content_length is not None:
                    self.close_connection = True
                self.end_headers()
                if not no_body and answer.stream_up_to:
                    self._stream(body, answer.stream_up_to)
                elif not no_body:
                    try:
                        self._write_body(answer, body)
                    except (BrokenPipeError, ConnectionResetError):
                        pass

            def _write_body(self, answer, body):
                if answer.body_delay:
                    self.wfile.flush()
                    time.sleep(answer.body_delay)
                first = len(body) if answer.hold_after is None else answer.hold_after
                self._write(answer, body[:first])
                if answer.hold_after is not None:
                    self.wfile.flush()
                    answer.hold.wait(answer.hold_limit)
                    self._write(answer, body[first:])
                if answer.chunked:
                    self.wfile.write(b"0\r\n\r\n")

            def _stream(self, body, up_to):
                piece = b"%x\r\n%s\r\n" % (len(body), body)
                sent = 0
                try:
                    while sent < up_to:
                        self.wfile.write(piece)
                        sent += len(body)
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:  # the client let go (over TLS, an SSLError)
                    self.close_connection = True
                server._record_streamed(self.path, sent)

            def _write(self, answer, part):
                if not answer.chunked:
                    self.wfile.write(part)
                    return
                for start in range(0, len(part), 65536):
                    piece = part[start:start + 65536]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _handle
            do_CONNECT = _handle

        return Handler


def port_is_listening(port, host="127.0.0.1"):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex((host, port)) == 0
