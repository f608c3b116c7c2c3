"""The running program behind an App: its process, an orderly end through the
tray's Quit, and a kill."""
import os
import signal
import subprocess

from conftest import eventually


def program_pid(app):
    """The program is the one child that the driver started."""
    children = subprocess.run(["pgrep", "-P", str(app.session.driver.pid)],
                              capture_output=True, text=True).stdout.split()
    assert len(children) == 1, children
    return int(children[0])


def has_ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before, or while, it was read
        return True


def quit_from_tray(app, watcher):
    """Clicks Quit in the program's tray menu and waits for the process to end."""
    pid = program_pid(app)
    watcher.item_of(pid).click("Quit")
    assert eventually(lambda: has_ended(pid), timeout=15), "Quit left the program running"


def kill_if_running(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def kill_program(app):
    pid = program_pid(app)
    os.kill(pid, signal.SIGKILL)
    assert eventually(lambda: has_ended(pid)), "the program outlived SIGKILL"
