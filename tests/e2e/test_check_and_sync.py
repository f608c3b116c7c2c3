"""Check and sync with the show server, end to end in the real window: the
operator's buttons, the log's lines, the toasts with their actions, the
confirmation, the show file's bytes after each sync and the backup listed in
the Backups panel; and the HTTP allow-list as the real fetch applies it.
The show servers are the tests' own, on loopback."""
import glob
import os
import re

import pytest

from conftest import App, BUILD_DIR, app_fixture
from http_fetch import fetch_only
from main_screen import (LogWatch, backup_names, cancel, confirm, mark_toasts_seen, new_toasts,
                         wait_for_asked_toasts)
from page_ui import APP_ID, eventually, log_lines, open_dialog, press
from show_server import ShowServer
from toast_actions import press_toast_action

PROXY_VARIABLES = ["ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"]

NOT_SET = "COGS file or Quenby IP address not set"
NO_CONNECTION = "ERROR: Unable to connect to Quenby."
WRITE_FAILED = "ERROR: Unable to write to cogs file."
IN_SYNC = "Show is in sync with Quenby"
SYNC_DIALOG = [
    "Sync with Quenby",
    "Are you sure you want to sync with Quenby? This will write to the COGS file selected above. "
    "Ensure COGS is not running. A backup will be made prior to syncing.",
]

SHOW = '{\n  "name": "Sz\u00e8ne d\'ouverture",\n  "cues": [1, 2]\n}'.encode()

# A sync answer whose `data` tests the write-back's serialisation: array-index
# names first, a repeated name at its first place with its last value, 1.0 as
# 1, a number beyond 2^53, escapes, "/" and non-ASCII as they are.
SYNC_ANSWER = (b'{"result": true, "data": {"name": "Sc\\u00e8ne / \\"Ouverture\\"", "2": "two",'
               b' "1": "one", "cue": 1.0, "big": 12345678901234567890, "tiny": 1e-7,'
               b' "empty": {}, "list": [], "nested": [{"b": 1, "a": [1, 2.50]}],'
               b' "ctl": "tab\\tbell\\u0007", "twice": "first", "twice": "last"}}')
SYNCED_SHOW = ('{\n'
               '  "1": "one",\n'
               '  "2": "two",\n'
               '  "name": "Sc\u00e8ne / \\"Ouverture\\"",\n'
               '  "cue": 1,\n'
               '  "big": 12345678901234567000,\n'
               '  "tiny": 1e-7,\n'
               '  "empty": {},\n'
               '  "list": [],\n'
               '  "nested": [\n'
               '    {\n'
               '      "b": 1,\n'
               '      "a": [\n'
               '        1,\n'
               '        2.5\n'
               '      ]\n'
               '    }\n'
               '  ],\n'
               '  "ctl": "tab\\tbell\\u0007",\n'
               '  "twice": "last"\n'
               '}').encode()


LOGS_SHOWN = "return [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Logs')"


def vendor_web_domain():
    """The vendor web domain this build was configured with."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        found = re.search(r"^QUENBY_VENDOR_WEB_DOMAIN:STRING=(.*)$", cache.read(), re.M)
    return found.group(1)


@pytest.fixture(scope="module")
def https_proxy():
    """A recorder that the program uses as its HTTPS proxy, so that an admitted
    HTTPS request shows up as a CONNECT here and never leaves loopback."""
    with ShowServer(port=0) as recorder:
        yield recorder


def start_behind_proxy(https_proxy):
    with pytest.MonkeyPatch.context() as env:
        for name in PROXY_VARIABLES:
            env.delenv(name, raising=False)
            env.delenv(name.lower(), raising=False)
        env.setenv("HTTPS_PROXY", https_proxy.url)
        # The harness's updater asks a closed port on loopback; let it go there directly.
        env.setenv("NO_PROXY", "127.0.0.1")
        return App()


def wait_for_first_check(application):
    # The page's own check at start finds no settings; then the log is ours.
    assert eventually(lambda: application.session.execute(LOGS_SHOWN), timeout=20)
    started = eventually(lambda: log_lines(application) == ["Checking with Quenby...",
                                                            NOT_SET], timeout=20)
    assert started, log_lines(application)


app = app_fixture(start_behind_proxy, ready=wait_for_first_check)


@pytest.fixture
def server():
    with ShowServer() as show_server:
        yield show_server


def store_settings(app, quenby, cogs):
    """Stores the settings as the form would, in the page's own store."""
    rid = app.invoke("plugin:store|load", {"path": "settings.json",
                                           "options": {"autoSave": False}})["ok"]
    for key, value in (("quenby", quenby), ("cogs", cogs)):
        assert app.invoke("plugin:store|set", {"rid": rid, "key": key, "value": value}) == {
            "ok": None}
    assert app.invoke("plugin:store|save", {"rid": rid}) == {"ok": None}


@pytest.fixture
def show_file(app, tmp_path, request):
    """A show file of its own for each test (so backups never share a name),
    stored in the settings with the show server on 127.0.0.1."""
    path = tmp_path / (re.sub(r"\W+", "-", request.node.name).strip("-") + ".cogs")
    path.write_bytes(SHOW)
    store_settings(app, "127.0.0.1", str(path))
    mark_toasts_seen(app)
    app.log = LogWatch(app)
    yield path


def backups_of(app, show_file):
    """The backups of this show file in the data directory, by name."""
    folder = os.path.join(app.data_home, APP_ID, "backups")
    return {os.path.basename(p): open(p, "rb").read()
            for p in glob.glob(os.path.join(folder, show_file.stem + "-*.cogs"))}


def toast(text, actions=(), kind=""):
    return {"text": text, "type": kind, "actions": list(actions)}


def settle(app, expected_lines):
    """Waits for the test's log lines, then for any toast asked for with the last of them."""
    assert app.log.wait_for(len(expected_lines)) == expected_lines
    wait_for_asked_toasts(app)


OUT_OF_SYNC_TOAST = toast("Show is out of sync with Quenby.", ["Sync Now"])

CHECK_CASES = [
    # id, answer (status, body) or None for no server, log line, toast or None
    ("in step", (200, b"{}"), IN_SYNC, toast(IN_SYNC, kind="success")),
    ("out of step", (409, {"detail": "Show differs from Quenby: 2 cues"}),
     "Show differs from Quenby: 2 cues", OUT_OF_SYNC_TOAST),
    ("plugin error", (409, {"detail": "Plugin Error: version 1.4 needed"}),
     "Plugin Error: version 1.4 needed",
     toast("Plugin is out of date. Please update now.", ["Update Plugin"])),
    ("empty body with 200", (200, b""), "Unable to connect to Quenby", None),
    ("text body with 200", (200, b"OK"), "Unable to connect to Quenby", None),
    ("HTML with 500", (500, b"<html><body>Internal error</body></html>"),
     "Unable to connect to Quenby", None),
    ("no body with 204", (204, b""), "Unable to connect to Quenby", None),
    ("JSON null with 500", (500, b"null"), "Unable to connect to Quenby", None),
    ("nothing listening", None, "Unable to connect to Quenby", None),
]


@pytest.mark.parametrize("answer,line,expected_toast",
                         [c[1:] for c in CHECK_CASES], ids=[c[0] for c in CHECK_CASES])
def test_check_reports_each_outcome(app, show_file, answer, line, expected_toast):
    if answer is None:
        press(app, "Check")
        settle(app, ["Checking with Quenby...", line])
    else:
        with ShowServer() as server:
            server.answer("/gamecontrol/cogs/check", answer[0], answer[1])
            press(app, "Check")
            settle(app, ["Checking with Quenby...", line])
        [request] = server.requests
        assert (request.method, request.path) == ("POST", "/gamecontrol/cogs/check")
        assert request.header("Content-Type") == "text/plain;charset=UTF-8"
        assert request.body == SHOW
    assert new_toasts(app) == ([expected_toast] if expected_toast else [])
    assert show_file.read_bytes() == SHOW


@pytest.mark.parametrize("address", ["127.0.0.1:8001/x?", "not a host"])
def test_check_of_an_address_the_allow_list_refuses_sends_nothing(app, show_file, server,
                                                                  address):
    store_settings(app, address, str(show_file))
    with ShowServer(port=8001) as next_port:
        press(app, "Check")
        settle(app, ["Checking with Quenby...", "Unable to connect to Quenby"])
    assert server.requests == [] and next_port.requests == []
    assert new_toasts(app) == []


def test_check_and_sync_without_settings_send_nothing(app, show_file, server):
    store_settings(app, "127.0.0.1", "")
    press(app, "Check")
    settle(app, ["Checking with Quenby...", NOT_SET])
    assert new_toasts(app) == [OUT_OF_SYNC_TOAST]
    mark_toasts_seen(app)

    store_settings(app, "", str(show_file))
    press(app, "Sync")
    confirm(app)
    settle(app, ["Checking with Quenby...", NOT_SET, "Syncing with Quenby...", NOT_SET])
    assert new_toasts(app) == []
    assert server.requests == []
    assert backups_of(app, show_file) == {}


SYNC_CASES = [
    # id, answer or None for no server, log line, toast or None, show file after
    ("synced", (200, SYNC_ANSWER), IN_SYNC, toast(IN_SYNC, kind="success"), SYNCED_SHOW),
    ("data null", (200, b'{"data": null}'), IN_SYNC, toast(IN_SYNC, kind="success"), b"null"),
    ("no data", (200, b'{"result": true}'), WRITE_FAILED, None, SHOW),
    ("JSON null with 200", (200, b"null"), WRITE_FAILED, None, SHOW),
    ("detail", (422, {"detail": "Show rejected: cue 3 has no action"}),
     "Show rejected: cue 3 has no action", None, SHOW),
    ("plugin error", (409, {"detail": "Plugin Error: not installed"}), "Plugin Error: not installed",
     toast("Plugin is out of date or not installed. Please install now.", ["Install Plugin"]),
     SHOW),
    ("HTML with 200", (200, b"<html></html>"), NO_CONNECTION, None, SHOW),
    ("no body with 204", (204, b""), NO_CONNECTION, None, SHOW),
    ("nothing listening", None, NO_CONNECTION, None, SHOW),
]


@pytest.mark.parametrize("answer,line,expected_toast,after",
                         [c[1:] for c in SYNC_CASES], ids=[c[0] for c in SYNC_CASES])
def test_sync_backs_up_then_writes_the_servers_show(app, show_file, answer, line,
                                                    expected_toast, after):
    server = ShowServer() if answer else None
    try:
        if server:
            server.start()
            server.answer("/gamecontrol/cogs/sync", *answer)
        press(app, "Sync")
        assert eventually(lambda: open_dialog(app)) == SYNC_DIALOG
        confirm(app)
        settle(app, ["Syncing with Quenby...", line])
    finally:
        if server:
            server.stop()
    if server:
        [request] = server.requests
        assert (request.method, request.path) == ("POST", "/gamecontrol/cogs/sync")
        assert request.body == SHOW
    assert new_toasts(app) == ([expected_toast] if expected_toast else [])
    assert show_file.read_bytes() == after

    # The backup, made before anything was sent, holds the show as it was,
    # whatever the outcome, and the Backups panel lists it.
    [(name, content)] = backups_of(app, show_file).items()
    assert re.fullmatch(re.escape(show_file.stem) + r"-\d{4}(-\d\d){5}\.cogs", name)
    assert content == SHOW
    assert eventually(lambda: name in backup_names(app)), backup_names(app)


def test_sync_waits_for_confirm_and_cancel_does_nothing(app, show_file, server):
    server.answer("/gamecontrol/cogs/sync", 200, SYNC_ANSWER)
    press(app, "Sync")
    assert eventually(lambda: open_dialog(app)) == SYNC_DIALOG
    assert app.log.lines() == []
    cancel(app)
    # A check asked for afterwards logs after anything that the sync would have begun.
    server.answer("/gamecontrol/cogs/check", 200, b"{}")
    press(app, "Check")
    assert app.log.wait_for(2) == ["Checking with Quenby...", IN_SYNC]
    assert [request.path for request in server.requests] == ["/gamecontrol/cogs/check"]
    assert backups_of(app, show_file) == {} and show_file.read_bytes() == SHOW


def test_sync_now_in_the_out_of_sync_toast_syncs_without_asking(app, show_file, server):
    server.answer("/gamecontrol/cogs/check", 409, {"detail": "Show differs from Quenby"})
    server.answer("/gamecontrol/cogs/sync", 200, SYNC_ANSWER)
    press(app, "Check")
    settle(app, ["Checking with Quenby...", "Show differs from Quenby"])
    assert new_toasts(app) == [OUT_OF_SYNC_TOAST]

    press_toast_action(app, "Sync Now")
    settle(app, ["Checking with Quenby...", "Show differs from Quenby",
                 "Syncing with Quenby...", IN_SYNC])
    assert open_dialog(app) is None
    # The out-of-sync toast closed as its action started; the success toast came.
    assert eventually(lambda: [t["text"] for t in new_toasts(app)] == [IN_SYNC]), new_toasts(app)
    assert [r.path for r in server.requests] == ["/gamecontrol/cogs/check",
                                                 "/gamecontrol/cogs/sync"]
    assert show_file.read_bytes() == SYNCED_SHOW
    assert len(backups_of(app, show_file)) == 1


def test_the_allow_list_admits_the_show_server_alone_and_refuses_before_connecting(
        app, https_proxy):
    https_proxy.clear()
    domain = vendor_web_domain()
    cases = [
        # url, admitted
        ("http://127.0.0.1:8000/gamecontrol/cogs/sync", True),
        ("http://127.0.0.1:8000/gamecontrol/cogs/check?x=1#cue", True),
        ("http://127.0.0.1:8001/gamecontrol/cogs/sync", False),
        ("https://127.0.0.1:8000/gamecontrol/cogs/sync", False),
        (f"https://{domain}/", False),
        (f"https://www.{domain}/", True),
    ]
    with ShowServer() as show_server, ShowServer(port=8001) as next_port:
        for url, admitted in cases:
            answer = fetch_only(app, url, "POST")
            if admitted:
                assert "ok" in answer, (url, answer)
                app.invoke("plugin:http|fetch_send", {"rid": answer["ok"]})
            else:
                assert answer == {"err": f"url not allowed on the configured scope: {url}"}, url

    assert [r.path for r in show_server.requests] == ["/gamecontrol/cogs/sync",
                                                      "/gamecontrol/cogs/check?x=1"]
    assert next_port.requests == []
    assert [(r.method, r.path) for r in https_proxy.requests] == [("CONNECT", f"www.{domain}:443")]
