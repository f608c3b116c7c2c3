"""A small W3C WebDriver client for WebKitWebDriver, on the standard library alone."""
import json
import os
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """One WebDriver session driving the harness binary's window."""

    def __init__(self, binary, env, timeout=30):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # The browser inherits the driver's output: collect both, line by line.
        self.output = []
        threading.Thread(target=self._collect_output, daemon=True).start()
        self._wait_for_driver(timeout)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        self.id = self._request("POST", "/session", caps)["sessionId"]

    def _collect_output(self):
        for line in self.driver.stdout:
            self.output.append(line.decode(errors="replace").rstrip("\n"))

    def output_lines(self, since=0):
        return self.output[since:]

    def _wait_for_driver(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}").get("value", {})
            raise WebDriverError(f"{payload.get('error')}: {payload.get('message')}") from None

    def cmd(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        """Runs `script` with a `done` callback as its last argument; gives what it passes."""
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)},
                        timeout=timeout + 5)

    def set_script_timeout(self, ms):
        self.cmd("POST", "/timeouts", {"script": ms})

    def title(self):
        return self.cmd("GET", "/title")

    def window_rect(self):
        return self.cmd("GET", "/window/rect")

    def screenshot(self, path):
        import base64
        png = self.cmd("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))

    def wait_for(self, script, timeout=15, *args):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.execute(script, *args)
            if value:
                return value
            time.sleep(0.1)
        raise WebDriverError(f"timed out waiting for: {script}")

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.id}", timeout=10)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
