"""The update offer in the program's window: a newer version on the tests'
own release host is offered by log line, toast and desktop notification, and
"Update" on the toast downloads, installs and restarts into it."""
import threading

import pytest

from conftest import App
from program import kill_if_running
from notification_server import notification_server  # noqa: F401
from page_ui import eventually, log_lines, toast_texts, wait_for_log, wait_for_toast
from test_updater import HARNESS_NEXT, PLATFORM, Installed, Release, harness_pid, manifest
from toast_actions import press_toast_action
from update_signing import signature_field

OFFER = "A new update is available."
OFFER_BODY = "A new update is available. Please update now."


@pytest.fixture
def release(tmp_path):
    folder = tmp_path / "release"
    folder.mkdir()
    found = Release(str(folder))
    yield found
    found.host.stop()


def test_a_newer_version_is_offered_and_update_installs_it_and_restarts(
        release, tmp_path, notification_server):  # noqa: F811
    with open(HARNESS_NEXT, "rb") as f:
        next_build = f.read()
    # The package stops halfway until the test lets it go on.
    halfway = threading.Event()
    url = release.publish("next", next_build, hold=halfway, hold_after=len(next_build) // 2)
    release.offer(manifest("0.2.0", platforms={
        PLATFORM: {"url": url, "signature": signature_field(release.sign(next_build))}}))
    installed = Installed(str(tmp_path / "installed"))
    before = installed.digest()

    app = App(extra_env=release.env(), binary=installed.path)
    pid = None
    try:
        pid = harness_pid(app)
        wait_for_toast(app, OFFER)
        assert log_lines(app).count("A new update is available") == 1
        assert eventually(lambda: [n for n in notification_server.notifications()
                                   if n["body"] == OFFER_BODY])
        assert [n["summary"] for n in notification_server.notifications()
                if n["body"] == OFFER_BODY] == ["Quenby Didorezur"]

        since = len(app.session.output_lines())
        press_toast_action(app, "Update")
        wait_for_log(app, "Downloading update...")
        assert "Download finished. Installing..." not in log_lines(app)
        assert OFFER not in toast_texts(app)
        assert installed.digest() == before

        halfway.set()
        assert harness_pid(app, build="next", since=since) == pid
        assert installed.contents() == next_build
    finally:
        halfway.set()
        if pid:
            kill_if_running(pid)
        app.close()
