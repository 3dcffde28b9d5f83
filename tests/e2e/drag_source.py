"""A window to drag a file from, as a file manager offers one (text/uri-list).

    drag_source.py FILE_URI
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

TITLE = "tesk-drag-source"


def main():
    uri = sys.argv[1]
    window = Gtk.Window(title=TITLE)
    window.set_default_size(160, 160)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="file"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
