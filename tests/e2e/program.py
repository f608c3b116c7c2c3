"""The running program behind an App: its process, an orderly end through the
tray's Quit, a kill, and a second start with the same data folder."""
import os
import signal
import subprocess

from conftest import HARNESS, eventually, process_has_ended

HANDED_OVER = "handed over to the program already running with this data folder"


def program_pid(app):
    """The program is the one child that the driver started."""
    children = subprocess.run(["pgrep", "-P", str(app.session.driver.pid)],
                              capture_output=True, text=True).stdout.split()
    assert len(children) == 1, children
    return int(children[0])


has_ended = process_has_ended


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


def start_again(app, binary=HARNESS):
    """The program started once more with the environment of `app`, and so
    with its data folder, as an operator starts it from a launcher."""
    return subprocess.Popen([binary], env=app.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def handed_over(second, timeout=20):
    """Waits for the second start to end; its exit code and its standard
    output without the harness's own first line."""
    try:
        out, err = second.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        second.kill()
        second.communicate()
        raise AssertionError("the second start runs on beside the first") from None
    return second.returncode, out.splitlines()[1:], err
