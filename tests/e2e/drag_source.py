"""A window that other programs' files can be dragged from, as from a file
manager: it offers the URIs given on its command line as "text/uri-list".

Run as a program: drag_source.py X Y URI...; says "ready" once it is shown."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TITLE = "drag-source"


def main():
    x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window(title=TITLE)
    window.set_default_size(160, 160)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    window.connect("destroy", Gtk.main_quit)

    def ready(*_):
        print("ready", flush=True)
        return GLib.SOURCE_REMOVE

    window.connect("map-event", ready)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
