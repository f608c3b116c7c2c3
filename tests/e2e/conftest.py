import inspect
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from webdriver import Session

BUILD_DIR = os.environ.get("QUENBY_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
HARNESS = os.path.abspath(os.path.join(BUILD_DIR, "tests/quenby_didorezur_harness"))
PRODUCT = os.path.abspath(os.path.join(BUILD_DIR, "src/quenby_didorezur"))
SCREENSHOTS = os.path.abspath(os.path.join(BUILD_DIR, "screenshots"))

# Runs `invoke` in the page and hands back {"ok": value} or {"err": text}.
INVOKE = """
const [command, args, done] = arguments;
window.__quenby_ipc__.invoke(command, args)
  .then((value) => done({ ok: value === undefined ? null : value }),
        (error) => done({ err: String(error) }));
"""


class App:
    """The harness binary, started by WebKitWebDriver with its own home folder.
    `extra_env` adds to its environment; `binary` starts another copy."""

    def __init__(self, prepare=None, home=None, binary=HARNESS, extra_env=None):
        # A given home is another run of the program on the same files.
        self.home = home or tempfile.mkdtemp(prefix="quenby-e2e-")
        self.data_home = os.path.join(self.home, "data")
        self.config_home = os.path.join(self.home, "config")
        if prepare:
            prepare(self)
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data_home,
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=self.config_home, **(extra_env or {}))
        self.env = env
        self.session = Session(binary, env)
        self.session.set_script_timeout(20000)
        self.session.wait_for("return document.readyState === 'complete' && !!window.__quenby_ipc__")
        # The programs that the driver started; a restart keeps its process.
        self.program_pids = [int(pid) for pid in subprocess.run(
            ["pgrep", "-P", str(self.session.driver.pid)], capture_output=True,
            text=True).stdout.split()]

    def invoke(self, command, args=None):
        return self.session.execute_async(INVOKE, command, {} if args is None else args)

    def close(self, keep_home=False):
        self.session.close()
        # The driver's end does not always end the program: one left running
        # would be the program that the next start with this home hands over to.
        for pid in self.program_pids:
            if not eventually(lambda: process_has_ended(pid), timeout=5):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                eventually(lambda: process_has_ended(pid))
        if not keep_home:
            shutil.rmtree(self.home, ignore_errors=True)


def app_fixture(start=None, ready=None, **settings):
    """A module's `app` fixture: one program for all of the module's tests,
    closed after them. It is App(**settings), or what `start` gives; `start`
    is handed the fixtures that its parameters name. `ready(app)` runs before
    the first test, to wait for what the module's tests rely on."""
    needs = list(inspect.signature(start).parameters) if start else []

    @pytest.fixture(scope="module")
    def app(request):
        fixtures = {name: request.getfixturevalue(name) for name in needs}
        application = start(**fixtures) if start else App(**settings)
        try:
            if ready:
                ready(application)
            yield application
        finally:
            application.close()

    return app


app = app_fixture()


@pytest.fixture
def home():
    """A home folder for several runs of the program in one test: App(home=home)."""
    folder = tempfile.mkdtemp(prefix="quenby-e2e-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def tmp_show_dir(tmp_path):
    return tmp_path


def process_has_ended(pid):
    """True once the process is gone or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def eventually(check, timeout=10):
    """Polls `check` until it gives a true value; gives the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def window_ids(title):
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"],
                           capture_output=True, text=True)
    return found.stdout.split()


def window_geometry(title, timeout=15, pid=None):
    """(width, height) of the shown X window with exactly this title (of the process
    `pid`, when given), by xdotool. A window that is gone before its geometry
    is read (a program of an earlier test, ending) is passed over."""
    owner = ["--pid", str(pid)] if pid else []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", *owner, "--name", f"^{title}$"],
            capture_output=True, text=True)
        for window in found.stdout.split():
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                 capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geo.split())
            if "WIDTH" in values and "HEIGHT" in values:
                return int(values["WIDTH"]), int(values["HEIGHT"])
        time.sleep(0.2)
    return None


class FullDisk:
    """A small tmpfs of the test's own at `path`, filled up by `fill()`."""

    def __init__(self, path):
        self.path = path

    def fill(self):
        fd = os.open(self.path / ".filler", os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)


@pytest.fixture
def full_disk(tmp_path):
    """A tmpfs of 2 MB mounted for the test (as root), unmounted after it."""
    folder = tmp_path / "disk"
    folder.mkdir()
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(folder)], check=True)
    try:
        yield FullDisk(folder)
    finally:
        subprocess.run(["umount", "-l", str(folder)], check=False)
