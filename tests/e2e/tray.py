"""The desktop's side of the tray, for the tests: a StatusNotifierWatcher of our
own, and a client of the items that register with it (their properties over
org.kde.StatusNotifierItem, their menus over com.canonical.dbusmenu)."""
import os
import queue
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

from conftest import eventually

WATCHER = os.path.join(os.path.dirname(__file__), "status_notifier_watcher.py")
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class Watcher:
    """status_notifier_watcher.py as a process; registrations arrive in order.
    With `host=False`, only the TrayHosts that register with it show items."""

    def __init__(self, timeout=10, host=True):
        self.process = subprocess.Popen([sys.executable, WATCHER, *([] if host else ["--no-host"])],
                                        stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.lines.get(timeout=timeout) == "ready"

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def item_of(self, pid, timeout=30):
        """The item that the process `pid` registered, as a TrayItem. Programs
        of other tests, running or ended, may have registered theirs as well."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"process {pid} registered no tray item") from None
            kind, bus_name, path = line.split(" ")
            if kind != "registered":
                continue
            item = TrayItem(bus_name, path)
            try:
                owner = item.pid()
            except GLib.Error:
                continue  # a program of an earlier run, ended since
            if owner == pid:
                return item

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


# Registers its connection as a host with the watcher, then waits until its
# standard input closes; its connection, and with it the host, goes then.
HOST = """
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
              "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierHost",
              GLib.Variant("(s)", (bus.get_unique_name(),)), None, Gio.DBusCallFlags.NONE, 5000,
              None)
print("ready", flush=True)
sys.stdin.read()
"""


class TrayHost:
    """A tray that shows the watcher's items, as a process on the session bus."""

    def __init__(self, timeout=10):
        self.process = subprocess.Popen([sys.executable, "-c", HOST], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline() == "ready\n", "the host did not register"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


TRAY_APPEARED = "a tray shows the icon now: closing the window hides it in the tray"
TRAY_WENT = "no tray shows the icon now: closing the window minimizes it"


def tray_for(app, timeout=15):
    """A tray that shows the icon of the program `app`, already running: a
    Watcher, once the program says that closing its window now hides it."""
    since = len(app.session.output_lines())
    watcher = Watcher()
    try:
        assert eventually(lambda: TRAY_APPEARED in app.session.output_lines(since),
                          timeout=timeout), "the program did not see the tray"
    except AssertionError:
        watcher.stop()
        raise
    return watcher


def watcher_is_on_the_bus():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)),
                         GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


class TrayItem:
    def __init__(self, bus_name, path):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.bus_name = bus_name
        self.path = path

    def _call(self, path, interface, method, args, reply):
        return self.bus.call_sync(self.bus_name, path, interface, method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000,
                                  None).unpack()

    def pid(self):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  GLib.Variant("(s)", (self.bus_name,)), GLib.VariantType("(u)"),
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def properties(self):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]

    def menu_items(self):
        """The top level of the menu: a list of (dbusmenu id, properties)."""
        menu = self.properties()["Menu"]
        _, (_, _, children) = self._call(menu, MENU_INTERFACE, "GetLayout",
                                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1]) for child in children]

    def click(self, label):
        """Clicks the menu item with this label, as a tray does."""
        menu = self.properties()["Menu"]
        ids = [item_id for item_id, props in self.menu_items() if props.get("label") == label]
        assert len(ids) == 1, f"no single item labelled {label}"
        # Sent without waiting for the reply, as trays do: after Quit no reply comes.
        message = Gio.DBusMessage.new_method_call(self.bus_name, menu, MENU_INTERFACE, "Event")
        message.set_body(GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
        self.bus.flush_sync(None)

    def is_on_the_bus(self):
        try:
            self.properties()
            return True
        except GLib.Error:
            return False
