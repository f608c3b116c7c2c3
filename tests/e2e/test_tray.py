"""The tray icon with Show and Quit, and closing the window into the tray, seen
from the desktop: the item on the session bus, its menu, and the window on X.
Without a tray, closing minimizes the window; the program follows a tray that
comes and goes."""
import os
import queue
import signal
import stat
import struct
import subprocess
import threading
import time

import pytest

from conftest import BUILD_DIR, PRODUCT, App, eventually
from program import program_pid
from tray import TRAY_APPEARED, TRAY_WENT, TrayHost, Watcher, watcher_is_on_the_bus

TITLE = "Quenby COGS Didorezur"
IDENTIFIER = "zez.irevoveruzozori.dudi.voradevuv.evu"
SEND_CLOSE_REQUEST = os.path.abspath(os.path.join(BUILD_DIR, "tests/send_close_request"))
WINDOW_MANAGER = os.path.abspath(os.path.join(BUILD_DIR, "tests/minimizing_window_manager"))


class WindowManager:
    """minimizing_window_manager as a process: what it did to each window, in order."""

    def __init__(self, timeout=10):
        self.process = subprocess.Popen([WINDOW_MANAGER], stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.lines.get(timeout=timeout) == ["ready"]

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split())

    def next_change(self, window_id, timeout=15):
        """"mapped", "iconified" or "withdrawn": what next happened to the window."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                change, window = self.lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"nothing happened to the window {window_id}") from None
            if int(window, 16) == int(window_id):
                return change

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def wait_for_output(app, line, since, timeout=15):
    assert eventually(lambda: line in app.session.output_lines(since), timeout=timeout), \
        f"the program did not say: {line}"


def test_without_a_tray_closing_minimizes_and_the_program_follows_a_tray_that_comes_and_goes():
    assert not watcher_is_on_the_bus(), "a watcher of another test is still running"
    manager = WindowManager()
    app, watcher, host = None, None, None
    try:
        app = App()
        s = app.session
        pid = program_pid(app)
        window = main_window_id(pid)
        assert manager.next_change(window) == "mapped"
        assert eventually(lambda: is_viewable(pid, window))
        s.execute("window.__kept = 'log entries and form contents'")

        # No watcher: the close minimizes, the page runs on.
        subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
        assert manager.next_change(window) == "iconified"
        assert s.execute("return window.__kept") == "log entries and form contents"

        # A watcher but no host that shows its items: the icon registers, and
        # a close still minimizes.
        watcher = Watcher(host=False)
        item = watcher.item_of(pid)
        item.click("Show")
        assert manager.next_change(window) == "mapped"
        subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
        assert manager.next_change(window) == "iconified"

        # A host registers: a close hides the window in the tray.
        since = len(s.output_lines())
        host = TrayHost()
        wait_for_output(app, TRAY_APPEARED, since)
        item.click("Show")
        assert manager.next_change(window) == "mapped"
        subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
        assert manager.next_change(window) == "withdrawn"

        # The host goes while the window is hidden: the window comes back, minimized.
        since = len(s.output_lines())
        host.stop()
        host = None
        wait_for_output(app, TRAY_WENT, since)
        assert manager.next_change(window) == "iconified"
        assert s.execute("return window.__kept") == "log entries and form contents"
        assert windows_of(pid) == [window]

        # A host again, then the watcher itself goes: a close minimizes.
        since = len(s.output_lines())
        host = TrayHost()
        wait_for_output(app, TRAY_APPEARED, since)
        since = len(s.output_lines())
        watcher.stop()
        watcher = None
        wait_for_output(app, TRAY_WENT, since)
        item.click("Show")  # the menu is still on the bus, at the program's own name
        assert manager.next_change(window) == "mapped"
        subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
        assert manager.next_change(window) == "iconified"
    finally:
        for running in (host, watcher, manager):
            if running:
                running.stop()
        if app:
            app.close()


@pytest.fixture(scope="module")
def watcher():
    # Started before any program of this module, so that their icons register with it.
    running = Watcher()
    yield running
    running.stop()


def windows_of(pid, *only):
    """The X windows titled TITLE of the process `pid` (other tests' may be about)."""
    search = ["xdotool", "search", "--all", *only, "--pid", str(pid), "--name", f"^{TITLE}$"]
    return subprocess.run(search, capture_output=True, text=True).stdout.split()


def main_window_id(pid):
    ids = eventually(lambda: windows_of(pid))
    assert ids, "the window main is not on the display"
    return ids[0]


def is_viewable(pid, window_id):
    return window_id in windows_of(pid, "--onlyvisible")


def focused_window():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                          text=True).stdout.strip()


@pytest.fixture
def other_window():
    """Another program's window, to take the focus away."""
    logo = subprocess.Popen(["xlogo", "-name", "other-window"])
    found = eventually(lambda: subprocess.run(["xdotool", "search", "--name", "^other-window$"],
                                              capture_output=True, text=True).stdout.split())
    assert found, "the other window did not appear"
    yield found[0]
    logo.terminate()
    logo.wait()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    return struct.unpack(">II", head[16:24])


def start_product(home, runtime_dir=None):
    """The product with `home` as its home, and its own runtime folder unless given one."""
    runtime_dir = runtime_dir or home / "run"
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(runtime_dir))
    os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
    return subprocess.Popen([PRODUCT], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def item_of_product(watcher, product):
    """The product's tray item; when none comes, the failure says how the product fared."""
    try:
        return watcher.item_of(product.pid)
    except AssertionError as missing:
        state = "still running" if product.poll() is None else f"ended with {product.returncode}"
        if product.poll() is None:
            product.kill()
        _, err = product.communicate(timeout=15)
        raise AssertionError(f"{missing}; the product {state}; its standard error:\n{err}") from None


def test_the_tray_icon_carries_the_tooltip_the_icon_and_show_above_quit(watcher, tmp_path):
    product = start_product(tmp_path)
    try:
        item = item_of_product(watcher, product)
        props = item.properties()
        assert props["Title"] == "Quenby COGS Didorezur"
        assert props["Status"] == "Active"
        # The icon is the window's 32x32 icon, as a PNG in a folder of its own.
        folder = props["IconThemePath"]
        assert os.path.dirname(folder) == str(tmp_path / "run")
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
        assert png_size(os.path.join(folder, props["IconName"] + ".png")) == (32, 32)

        items = item.menu_items()
        assert [props.get("label") for _, props in items] == ["Show", "Quit"]
        for _, props in items:
            # dbusmenu leaves out properties at their defaults: enabled, visible, no shortcut.
            assert props.get("enabled", True) is True
            assert props.get("visible", True) is True
            assert "shortcut" not in props

        item.click("Quit")
        out, err = product.communicate(timeout=15)
        assert out == "quit menu item was clicked\n", err
        assert product.returncode == 0
        assert not os.path.exists(folder), "the icon's folder outlived the program"
    finally:
        if product.poll() is None:
            product.kill()
            product.wait()


def test_icon_folders_of_runs_that_ended_unordered_go_at_the_next_start(watcher, tmp_path):
    run = tmp_path / "run"
    products = []

    def icon_folder_of(home):
        products.append(start_product(home, run))
        return item_of_product(watcher, products[-1]).properties()["IconThemePath"]

    try:
        # Another program, with another data folder, runs all along.
        living = icon_folder_of(tmp_path / "living")
        killed = icon_folder_of(tmp_path / "operator")
        products[-1].kill()
        products[-1].wait()
        assert os.path.isdir(killed), "the kill took the icon's folder"

        again = icon_folder_of(tmp_path / "operator")
        assert not os.path.exists(killed), "the killed run's icon folder is still there"
        icon_folders = [name for name in os.listdir(run) if name.startswith(IDENTIFIER)]
        assert sorted(icon_folders) == sorted([os.path.basename(living), os.path.basename(again)])
        icon = IDENTIFIER.replace(".", "_") + "_tray_1.png"
        assert (os.listdir(living), os.listdir(again)) == ([icon], [icon])
        assert products[0].poll() is None
    finally:
        for product in products:
            if product.poll() is None:
                product.kill()
                product.wait()


@pytest.fixture(scope="module")
def tray_app(watcher):
    application = App()
    # The program is the child that the driver started.
    children = subprocess.run(["pgrep", "-P", str(application.session.driver.pid)],
                              capture_output=True, text=True).stdout.split()
    assert len(children) == 1, children
    application.pid = int(children[0])
    application.tray = watcher.item_of(application.pid)
    yield application
    application.close()


def test_closing_the_window_hides_it_and_show_brings_it_back_with_its_page(tray_app,
                                                                          other_window):
    s = tray_app.session
    pid = tray_app.pid
    window = main_window_id(pid)
    assert eventually(lambda: is_viewable(pid, window))
    s.execute("window.__kept = 'log entries and form contents'")
    loaded_at = s.execute("return performance.timeOrigin")

    subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
    assert eventually(lambda: not is_viewable(pid, window)), "the close request left the window shown"
    # The page's answer comes after the close was handled to its end.
    assert s.execute("return document.visibilityState") == "hidden"
    assert windows_of(pid) == [window]
    assert tray_app.tray.is_on_the_bus(), "the tray icon went with the window"

    subprocess.run(["xdotool", "windowfocus", "--sync", other_window], check=True)
    assert eventually(lambda: not s.execute("return document.hasFocus()"))

    since = len(s.output_lines())
    tray_app.tray.click("Show")
    assert eventually(lambda: is_viewable(pid, window)), "Show left the window hidden"
    assert eventually(lambda: focused_window() == window), "Show left the focus elsewhere"
    assert eventually(lambda: s.execute("return document.hasFocus()"))
    assert s.execute("return [window.__kept, performance.timeOrigin]") == [
        "log entries and form contents", loaded_at]
    assert s.execute("return document.visibilityState") == "visible"
    assert not [line for line in s.output_lines(since) if "menu item" in line]


def test_show_on_a_shown_window_changes_nothing(tray_app):
    s = tray_app.session
    pid = tray_app.pid
    window = main_window_id(pid)
    assert eventually(lambda: is_viewable(pid, window))
    since = len(s.output_lines())
    tray_app.tray.click("Show")
    tray_app.tray.click("Show")
    time.sleep(0.5)
    assert is_viewable(pid, window)
    assert windows_of(pid) == [window]
    assert s.execute("return document.hasFocus()")
    assert not [line for line in s.output_lines(since) if "menu item" in line]
