"""Background checks of the show in the program's window: the check at start,
a check on every write of the show file, the toast and the desktop
notification when the show is out of step, Sync Now from the toast, the
watch going on while the window is hidden in the tray, one program, with
one watch, after a second start, and a flood of saves that holds one toast
however many checks it brings.

A show server of the tests' own answers on 127.0.0.1:8000; a recording
notification server on the test's session bus reads back what the desktop
was asked to show."""
import os
import stat
import subprocess

import pytest

from check_flood import ShowFileWriter, checks_begun, page_counts, prepare_stored_show
from conftest import App, BUILD_DIR
from notification_server import notification_server  # noqa: F401
from page_ui import (app_data_dir, eventually, log_lines, open_dialog, toast_texts, wait_for_log,
                     wait_for_toast, write_settings)
from program import HANDED_OVER, handed_over, program_pid, start_again
from show_server import ShowServer
from toast_actions import press_toast_action
from tray import Watcher, tray_for

CHECK = "/gamecontrol/cogs/check"
SYNC = "/gamecontrol/cogs/sync"
TITLE = "Quenby Didorezur"
WINDOW_TITLE = "Quenby COGS Didorezur"
OUT_OF_SYNC = "Show is out of sync with Quenby."
OUT_OF_SYNC_BODY = "Show is out of sync with Quenby. Please sync now."
DIFFERS = "Show differs from Quenby: 3 cues changed"
SEND_CLOSE_REQUEST = os.path.abspath(os.path.join(BUILD_DIR, "tests/send_close_request"))


@pytest.fixture
def show_server():
    with ShowServer() as server:
        server.answer(CHECK, 200, {})
        yield server


@pytest.fixture
def show_file(tmp_path):
    path = tmp_path / "Main Show.cogs"
    path.write_text('{"cues": [1, 2]}')
    return path


@pytest.fixture
def launch(show_server, notification_server, show_file):  # noqa: F811
    """Starts the program as after an earlier run: the server address and the
    show file stored, and the show file admitted to the file-system scope as
    picking it in the open dialog left it."""
    started = []

    def start():
        started.append(App(prepare_stored_show(show_file)))
        return started[-1]

    yield start
    for app in started:
        app.close()


def checks(server):
    return [request for request in server.requests if request.path == CHECK]


def checked_with(server, show):
    """The first check whose body is `show`, or None. A write can be reported
    more than once (truncation, then the new text), and each report is checked."""
    return next((request for request in checks(server) if request.body == show.encode()), None)


def wait_until_watching(app, server, show_file):
    """Waits for the check at start, then for the watch, which starts a
    second after the page: until then a write of the show file starts nothing."""
    server.wait_for_requests(1)
    wait_for_log(app, "Checking with Quenby...")

    def a_write_brings_a_check():
        before = len(checks(server))
        app.invoke("write_file", {"path": str(show_file), "content": show_file.read_text()})
        return eventually(lambda: len(checks(server)) > before, timeout=1)

    assert eventually(a_write_brings_a_check, timeout=15), "no write of the show file was checked"
    # Let the checks of that write end before the test's own step.
    eventually(lambda: log_lines(app).count("Show is in sync with Quenby")
               == log_lines(app).count("Checking with Quenby..."))
    server.clear()


def visible_windows(pid):
    search = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
              f"^{WINDOW_TITLE}$"]
    return subprocess.run(search, capture_output=True, text=True).stdout.split()


def test_a_write_of_the_show_file_starts_a_check_of_what_was_written(launch, show_server,
                                                                      show_file):
    app = launch()
    wait_until_watching(app, show_server, show_file)

    written = '{"cues": [1, 2, 3]}'
    assert app.invoke("write_file", {"path": str(show_file), "content": written}) == {"ok": None}
    checked = eventually(lambda: checked_with(show_server, written))
    assert checked, f"no check of the written show; the server got {show_server.requests}"
    assert (checked.method, checked.header("Content-Type")) == ("POST", "text/plain;charset=UTF-8")
    # A modification is answered with checks only, never with a sync.
    assert eventually(lambda: "Show is in sync with Quenby" in log_lines(app))
    assert all(request.path == CHECK for request in show_server.requests)
    assert toast_texts(app) == []


def test_a_show_file_that_is_a_named_pipe_is_not_read_and_the_window_answers(
        launch, show_server, show_file):
    show_file.unlink()
    os.mkfifo(show_file)
    app = launch()
    wait_for_log(app, "Checking with Quenby...")
    assert eventually(lambda: app.invoke("read_file", {"path": str(show_file)}) == {
        "err": "Failed to read file: not a regular file (a named pipe)"})
    assert checks(show_server) == []
    assert stat.S_ISFIFO(os.stat(show_file).st_mode)


def test_a_link_swapped_in_for_the_show_file_is_neither_read_sent_nor_written_through(
        launch, show_server, show_file, tmp_path):
    private = tmp_path / "private"
    private.mkdir()
    key = private / "id_ed25519"
    key.write_text("PRIVATE KEY")
    app = launch()
    wait_until_watching(app, show_server, show_file)

    # Anyone who may write in the show's folder replaces the show file by a link.
    swapped = show_file.with_name(".swapped")
    os.symlink(key, swapped)
    os.replace(swapped, show_file)
    why = f"forbidden path: {key} (reached through a symbolic link)"
    assert app.invoke("read_file", {"path": str(show_file)}) == {"err": "Failed to read file: " + why}
    assert app.invoke("write_file", {"path": str(show_file), "content": "the server's answer"}) == {
        "err": "Failed to write file: " + why}
    # Nor is a plugin put beside it, or the key posted to the plugin path.
    (tmp_path / "plugins").mkdir()
    assert app.invoke("install_plugin") == {"err": "Failed to read file: " + why}
    assert os.listdir(tmp_path / "plugins") == []

    # A regular file in its place again is checked; the key never was sent.
    restored = show_file.with_name(".restored")
    restored.write_text('{"restored": true}')
    os.replace(restored, show_file)
    assert eventually(lambda: checked_with(show_server, '{"restored": true}')), \
        "the restored show file was not checked"
    assert all(b"PRIVATE KEY" not in request.body for request in show_server.requests)
    assert key.read_text() == "PRIVATE KEY"


def test_out_of_step_at_start_gives_the_toast_and_the_notification(launch, show_server,
                                                                   notification_server):  # noqa: F811
    show_server.answer(CHECK, 409, {"detail": DIFFERS})
    app = launch()
    wait_for_toast(app, OUT_OF_SYNC)
    wait_for_log(app, DIFFERS)
    assert log_lines(app)[:2] == ["Checking with Quenby...", DIFFERS]
    shown = notification_server.wait_for_notifications(1)
    assert [(n["summary"], n["body"]) for n in shown] == [(TITLE, OUT_OF_SYNC_BODY)]


def test_sync_now_on_the_toast_syncs_at_once_and_the_write_is_checked(launch, show_server,
                                                                      show_file):
    app = launch()
    wait_until_watching(app, show_server, show_file)
    # Another program changes the show; the check of that change finds it out of step.
    show_server.answer(CHECK, 409, {"detail": DIFFERS})
    show_server.answer(SYNC, 200, {"data": {"cues": [1, 2, 3]}})
    show_file.write_text('{"cues": [2]}')
    wait_for_toast(app, OUT_OF_SYNC)
    show_server.answer(CHECK, 200, {})
    show_server.clear()

    press_toast_action(app, "Sync Now")
    assert open_dialog(app) is None
    sync = show_server.wait_for_requests(1)[0]
    assert (sync.path, sync.body) == (SYNC, b'{"cues": [2]}')
    synced = '{\n  "cues": [\n    1,\n    2,\n    3\n  ]\n}'
    assert eventually(lambda: show_file.read_text() == synced)
    backups = os.listdir(os.path.join(app_data_dir(app), "backups"))
    assert [(name.startswith("Main Show-"), name.endswith(".cogs")) for name in backups] == [
        (True, True)]
    # The sync's own write is a modification of the watched file, and checked.
    assert eventually(lambda: checked_with(show_server, synced)), "the sync's write was not checked"
    wait_for_log(app, "Syncing with Quenby...")
    assert eventually(lambda: log_lines(app)[-1] == "Show is in sync with Quenby")


def hide_in_the_tray(app, show_server, show_file, notification_server):  # noqa: F811
    """Closes the window into the tray once the show file is watched; gives
    the program's process and its window."""
    wait_until_watching(app, show_server, show_file)
    pid = program_pid(app)
    windows = eventually(lambda: visible_windows(pid))
    assert windows, "the window main is not on the display"
    subprocess.run([SEND_CLOSE_REQUEST, windows[0]], check=True)
    assert eventually(lambda: not visible_windows(pid)), "the close request left the window shown"
    notification_server.clear()
    return pid, windows


def test_hidden_in_the_tray_the_watch_goes_on_and_notifications_arrive(
        launch, show_server, show_file, notification_server):  # noqa: F811
    app = launch()
    with tray_for(app):
        hide_in_the_tray(app, show_server, show_file, notification_server)

        # The operator saves the show in COGS while the window is hidden.
        show_server.answer(CHECK, 409, {"detail": DIFFERS})
        show_file.write_text('{"cues": [1, 2, 3, 4]}')
        assert eventually(lambda: checked_with(show_server, '{"cues": [1, 2, 3, 4]}')), \
            f"no check of the saved show; the server got {show_server.requests}"
        shown = notification_server.wait_for_notifications(1)
        assert (shown[0]["summary"], shown[0]["body"]) == (TITLE, OUT_OF_SYNC_BODY)
        assert OUT_OF_SYNC in toast_texts(app)


def replace_show(show_file, text):
    """Saves the show as editors do, by rename: one change, so one check."""
    saved = show_file.with_name(".saving")
    saved.write_text(text)
    os.replace(saved, show_file)


def test_a_second_start_brings_back_the_running_program_and_the_show_is_checked_once(
        launch, show_server, show_file, notification_server):  # noqa: F811
    app = launch()
    with tray_for(app):
        pid, windows = hide_in_the_tray(app, show_server, show_file, notification_server)
        code, out, err = handed_over(start_again(app))
        assert (code, out) == (0, [HANDED_OVER]), err
        assert eventually(lambda: visible_windows(pid) == windows), "the window stayed hidden"
        assert eventually(lambda: app.session.execute("return document.hasFocus()"))

        show_server.answer(CHECK, 409, {"detail": DIFFERS})
        replace_show(show_file, '{"cues": [1, 2, 3, 4]}')
        notification_server.wait_for_notifications(1)
        wait_for_log(app, DIFFERS)
        assert [(n["summary"], n["body"]) for n in notification_server.notifications()] == [
            (TITLE, OUT_OF_SYNC_BODY)]
        assert [request.body for request in checks(show_server)] == [b'{"cues": [1, 2, 3, 4]}']


@pytest.fixture
def tray_watcher():
    watcher = Watcher()
    yield watcher
    watcher.stop()


FLOOD_CHECKS = 60


@pytest.mark.parametrize("hidden", [True, False], ids=["hidden", "shown"])
def test_a_flood_of_saves_holds_one_toast_reports_every_check_and_drains(
        tray_watcher, launch, show_server, show_file, notification_server, hidden):  # noqa: F811
    app = launch()
    tray = tray_watcher.item_of(program_pid(app))
    wait_until_watching(app, show_server, show_file)
    if hidden:
        window = eventually(lambda: visible_windows(program_pid(app)))[0]
        subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
        assert eventually(lambda: page_counts(app)["hidden"]), "the page did not learn it is hidden"
    notification_server.clear()
    show_server.answer(CHECK, 409, {"detail": DIFFERS})
    begun = checks_begun(app)

    # Another program saves the show every 50 ms, faster than the checks end.
    held = []
    writer = ShowFileWriter(show_file, 0.05)
    try:
        while checks_begun(app) < begun + FLOOD_CHECKS:
            held.append(page_counts(app)["toastElements"])
    finally:
        writer.stop()
    assert eventually(lambda: log_lines(app).count(DIFFERS) == checks_begun(app) - begun,
                      timeout=30), "checks of the flood never ended"

    checks = checks_begun(app) - begun
    assert len(log_lines(app)) == 2 * checks_begun(app), "a check lost one of its lines"
    assert len(notification_server.wait_for_notifications(checks, timeout=15)) == checks
    assert max(held) <= 1, f"toasts held during the flood: {held}"
    assert toast_texts(app) == [OUT_OF_SYNC]
    if hidden:
        tray.click("Show")
        assert eventually(lambda: not page_counts(app)["hidden"]), "Show left the page hidden"
    # The toast's 10000 ms run from the last check (or from Show) on.
    assert eventually(lambda: page_counts(app)["toastElements"] == 0, timeout=30), \
        f"toasts left: {toast_texts(app)}"
