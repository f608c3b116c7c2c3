"""A minimal StatusNotifierWatcher on the session bus, as a desktop's tray runs one.

Run as a program: it owns org.kde.StatusNotifierWatcher, says "ready" on standard
output, then one line "registered <bus name> <object path>" per item.

It stands for a tray that shows the items (IsStatusNotifierHostRegistered is
true) unless started with --no-host: then only hosts that call
RegisterStatusNotifierHost count, each until its bus name goes, and each
change is told by StatusNotifierHostRegistered or -Unregistered and one line
"host registered <name>" or "host unregistered <name>".
"""
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


def main():
    loop = GLib.MainLoop()
    items = []
    always_a_host = "--no-host" not in sys.argv[1:]
    hosts = {}  # bus name -> its name watch
    interface = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(connection, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item may name its object path only; it then lives at the sender.
            bus_name, object_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(f"{bus_name}{object_path}")
            print(f"registered {bus_name} {object_path}", flush=True)
            connection.emit_signal(None, path, iface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (items[-1],)))
        elif method == "RegisterStatusNotifierHost" and sender not in hosts:
            def on_host_gone(connection, name):
                Gio.bus_unwatch_name(hosts.pop(name))
                print(f"host unregistered {name}", flush=True)
                connection.emit_signal(None, path, iface, "StatusNotifierHostUnregistered", None)

            hosts[sender] = Gio.bus_watch_name_on_connection(
                connection, sender, Gio.BusNameWatcherFlags.NONE, None, on_host_gone)
            print(f"host registered {sender}", flush=True)
            connection.emit_signal(None, path, iface, "StatusNotifierHostRegistered", None)
        invocation.return_value(None)

    def on_get(connection, sender, path, iface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", always_a_host or bool(hosts)),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def on_bus(connection, name):
        connection.register_object("/StatusNotifierWatcher", interface, on_call, on_get, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print("the watcher name is taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
