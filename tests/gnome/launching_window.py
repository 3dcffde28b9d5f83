"""Another program's window, in front of the shell's: a click anywhere in it opens a link with
the shell's desktop entry through GTK's launch context, as a program does when the user clicks
a link in it, so the second copy gets the activation token GNOME gave for that click.

    launching_window.py DESKTOP_FILE URI"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

desktop_file, uri = sys.argv[1:3]


def launch(_widget, _event):
    app = Gio.DesktopAppInfo.new_from_filename(desktop_file)
    app.launch_uris([uri], Gdk.Display.get_default().get_app_launch_context())
    print("launched", flush=True)
    return True


GLib.set_prgname("tesk-test-launcher")  # the app id GNOME knows the window by
window = Gtk.Window(title="Another program")
window.set_default_size(800, 600)
window.connect("button-press-event", launch)
window.connect("destroy", Gtk.main_quit)
window.connect("focus-in-event", lambda *_: print("focused", flush=True) and False)
# The pointer is over the window as far as the program knows: a press now comes to it.
window.add_events(Gdk.EventMask.ENTER_NOTIFY_MASK)
window.connect("enter-notify-event", lambda *_: print("entered", flush=True) and False)
window.add(Gtk.Label(label="A link to Tesk"))
window.show_all()
Gtk.main()
