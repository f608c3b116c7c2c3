"""The page's Notification object and desktop notifications, read back from a
recording notification server on the test's session bus."""
import os
import subprocess

import pytest

from conftest import BUILD_DIR, eventually
from notification_server import notification_server  # noqa: F401  (a fixture)
from program import program_pid
from tray import tray_for

TITLE = "Quenby Didorezur"
WINDOW_TITLE = "Quenby COGS Didorezur"
# The configuration's product name, which the desktop shows as the sender.
PRODUCT_NAME = "quenby-connector"
SEND_CLOSE_REQUEST = os.path.abspath(os.path.join(BUILD_DIR, "tests/send_close_request"))

# Runs `body` (async, given `arguments` as args) in the page and hands back
# {"ok": value} or {"err": text}.
IN_PAGE = """
const done = arguments[arguments.length - 1];
(async () => { %s })().then((value) => done({ ok: value === undefined ? null : value }),
                             (error) => done({ err: String(error) }));
"""


def in_page(app, body, *args):
    return app.session.execute_async(IN_PAGE % body, *args)


def notify_in_page(app, *bodies):
    """Constructs one Notification per body, as the page's notification functions do."""
    return in_page(app, """
        const [title, bodies] = arguments;
        return bodies.map((body) => new Notification(title, { title, body }) instanceof Notification);
    """, TITLE, list(bodies))


def test_permission_is_granted_once_the_service_answers(app):
    assert app.session.wait_for("return Notification.permission === 'granted'")
    assert in_page(app, "return await Notification.requestPermission();") == {"ok": "granted"}
    # Read-only for the page.
    assert in_page(app, """
        try { Notification.permission = "denied"; } catch (e) {}
        return Notification.permission;
    """) == {"ok": "granted"}
    assert app.invoke("plugin:notification|is_permission_granted") == {"ok": True}


def test_each_notification_reaches_the_desktop_with_its_title_and_body(app, notification_server):
    bodies = ["Show is out of sync with Quenby. Please sync now.",
              "Show is out of sync with Quenby. Please sync now.",
              "A new plugin update is available. Please update now."]
    assert notify_in_page(app, *bodies) == {"ok": [True, True, True]}
    shown = notification_server.wait_for_notifications(3)
    # Nothing merges notifications: the same text twice is shown twice, in order.
    assert [(n["app_name"], n["summary"], n["body"]) for n in shown] == [
        (PRODUCT_NAME, TITLE, body) for body in bodies]
    assert all(n["replaces_id"] == 0 for n in shown)


def test_a_notification_without_a_body_shows_the_title_alone(app, notification_server):
    assert app.invoke("plugin:notification|notify", {"options": {"title": TITLE}}) == {"ok": None}
    shown = notification_server.wait_for_notifications(1)
    assert [(n["summary"], n["body"]) for n in shown] == [(TITLE, "")]


@pytest.mark.parametrize("args,error", [
    ({}, "invalid args `options` for command `plugin:notification|notify`: "
         "command plugin:notification|notify missing required key options"),
    ({"options": {"body": "no title"}},
     "invalid args `options` for command `plugin:notification|notify`: missing field `title`"),
    ({"options": {"title": TITLE, "body": 5}},
     "invalid args `options` for command `plugin:notification|notify`: "
     "field `body`: invalid type: integer `5`, expected a string"),
])
def test_notify_refuses_options_of_another_shape(app, args, error):
    assert app.invoke("plugin:notification|notify", args) == {"err": error}


def test_without_a_notification_server_notify_still_resolves(app):
    since = len(app.session.output_lines())
    assert app.invoke("plugin:notification|notify",
                      {"options": {"title": TITLE, "body": "nobody listens"}}) == {"ok": None}
    assert notify_in_page(app, "nobody listens either") == {"ok": [True]}
    # The failure is the program's to report, on standard error, not the page's.
    assert eventually(lambda: len([line for line in app.session.output_lines(since)
                                   if "desktop notification not shown" in line]) == 2)


def test_a_slow_notification_server_does_not_hold_the_page(app, notification_server, tmp_path):
    notification_server.mock.AddMethod("org.freedesktop.Notifications", "Notify",
                                       "susssasa{sv}i", "u", "time.sleep(4); ret = 1")
    show = tmp_path / "show.cogs"
    show.write_text("{}")
    # A call that waited for the server would hold the GUI thread, and with it
    # the command after it, for the server's four seconds.
    took = in_page(app, """
        const [title, path] = arguments;
        const start = performance.now();
        await window.__quenby_ipc__.invoke("plugin:notification|notify", { options: { title } });
        await window.__quenby_ipc__.invoke("read_file", { path });
        return performance.now() - start;
    """, TITLE, str(show))
    assert took["ok"] < 2000, took
    assert len(notification_server.wait_for_notifications(1)) == 1




def visible_windows(pid):
    search = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
              f"^{WINDOW_TITLE}$"]
    return subprocess.run(search, capture_output=True, text=True).stdout.split()


@pytest.fixture
def tray(app):
    with tray_for(app) as watcher:
        yield watcher


def test_notifications_reach_the_desktop_while_the_window_is_in_the_tray(app, tray,
                                                                         notification_server):
    pid = program_pid(app)
    windows = eventually(lambda: visible_windows(pid))
    assert windows, "the window main is not on the display"
    subprocess.run([SEND_CLOSE_REQUEST, windows[0]], check=True)
    assert eventually(lambda: not visible_windows(pid)), "the close request left the window shown"
    assert app.session.execute("return document.visibilityState") == "hidden"

    assert notify_in_page(app, "A new update is available. Please update now.") == {"ok": [True]}
    shown = notification_server.wait_for_notifications(1)
    assert [(n["summary"], n["body"]) for n in shown] == [
        (TITLE, "A new update is available. Please update now.")]
