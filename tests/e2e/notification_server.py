"""A desktop notification server on the test's session bus that records every
Notify call, so that tests read back what the program showed.

It is python3-dbusmock's notification_daemon template, started as its own
process on the session bus of the test run (dbus-run-session):

    from notification_server import NotificationServer, notification_server

    def test_something(app, notification_server):
        ...
        shown = notification_server.wait_for_notifications(1)
        assert shown[0]["summary"] == "Quenby Didorezur"

Each recorded notification is a dict with the keys of the Notify call:
app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
"""
import subprocess
import sys
import time

import dbus
import pytest

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"
MOCK_INTERFACE = "org.freedesktop.DBus.Mock"
NOTIFY_ARGUMENTS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
                    "expire_timeout")


def _plain(value):
    """dbus-python's typed values as plain Python values."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {_plain(k): _plain(v) for k, v in value.items()}
    return value


class NotificationServer:
    """The mock server process; `stop` ends it, leaving the bus without one."""

    def __init__(self, timeout=10):
        self.bus = dbus.SessionBus()
        if self.bus.name_has_owner(BUS_NAME):
            raise RuntimeError(f"{BUS_NAME} is already owned on this session bus")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + timeout
        while not self.bus.name_has_owner(BUS_NAME):
            if self.process.poll() is not None:
                raise RuntimeError("the mock notification server ended: "
                                   + self.process.stderr.read().decode(errors="replace"))
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the mock notification server did not claim its name")
            time.sleep(0.05)
        self.mock = dbus.Interface(self.bus.get_object(BUS_NAME, OBJECT_PATH), MOCK_INTERFACE)

    def notifications(self):
        """Every Notify call since the start or the last `clear`, oldest first."""
        calls = self.mock.GetMethodCalls("Notify")
        return [dict(zip(NOTIFY_ARGUMENTS, _plain(args))) for _timestamp, args in calls]

    def wait_for_notifications(self, count, timeout=10):
        """The recorded notifications once there are at least `count` of them."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self.notifications()
            if len(shown) >= count or time.monotonic() > deadline:
                return shown
            time.sleep(0.05)

    def clear(self):
        self.mock.ClearCalls()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        deadline = time.monotonic() + 10
        while self.bus.name_has_owner(BUS_NAME) and time.monotonic() < deadline:
            time.sleep(0.05)


@pytest.fixture
def notification_server():
    """A fresh recording server for one test; gone from the bus afterwards."""
    server = NotificationServer()
    try:
        yield server
    finally:
        server.stop()


if __name__ == "__main__":
    # By hand: `dbus-run-session -- /usr/bin/python3 tests/e2e/notification_server.py`
    # starts a server, sends it one notification and prints what it recorded.
    server = NotificationServer()
    notifications = dbus.Interface(server.bus.get_object(BUS_NAME, OBJECT_PATH), BUS_NAME)
    notifications.Notify("probe", dbus.UInt32(0), "", "Title", "Body", dbus.Array([], "s"),
                         dbus.Dictionary({}, "sv"), dbus.Int32(-1))
    print(server.wait_for_notifications(1))
    server.stop()
    sys.exit(0)
