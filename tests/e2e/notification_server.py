"""Recording desktop services on the test's session bus: a notification server
(org.freedesktop.Notifications) that the test can click, and a file manager
(org.freedesktop.FileManager1). Each owns its name on a connection of its own, served from
its own thread, and records every call as (method, arguments)."""

import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import GLib  # noqa: E402

from panel import BusService  # noqa: E402

NOTIFICATIONS_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""

FILE_MANAGER_XML = """<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>"""


class Recorder(BusService):
    """Records the calls made on the service as (method, arguments)."""

    def __init__(self, name, path, xml):
        self.calls = []
        super().__init__(name, path, xml)

    def answer(self, method, args):
        return None

    def _on_call(self, conn, sender, path, interface, method, params, invocation):
        args = params.unpack()
        with self.cond:
            self.calls.append((method, args))
            reply = self.answer(method, args)
            self.cond.notify_all()
        invocation.return_value(reply)

    def wait_calls(self, method, count=1, timeout=20.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.of(method)) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"{self.name} got {self.calls}, expected {count} {method} call(s)")
                self.cond.wait(left)
            return self.of(method)

    def of(self, method):
        return [args for m, args in self.calls if m == method]

    def emit(self, signal, variant):
        """Emits one of the interface's signals from the service's own connection."""
        done = threading.Event()

        def send():
            self.conn.emit_signal(None, self.path, self.interface.name, signal, variant)
            self.conn.flush_sync(None)
            done.set()
            return False

        self.context.invoke_full(GLib.PRIORITY_DEFAULT, send)
        assert done.wait(10)



class NotificationServer(Recorder):
    def __init__(self):
        self.next_id = 1
        super().__init__("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NOTIFICATIONS_XML)

    def answer(self, method, args):
        if method == "GetCapabilities":
            return GLib.Variant("(as)", (["actions", "body", "body-markup"],))
        if method == "GetServerInformation":
            return GLib.Variant("(ssss)", ("recorder", "tests", "1", "1.2"))
        if method == "Notify":
            ident, self.next_id = self.next_id, self.next_id + 1
            return GLib.Variant("(u)", (ident,))
        return None

    def notified(self, count=1, timeout=20.0):
        """The first `count` notifications as dicts, once that many have arrived."""
        shown = self.wait_calls("Notify", count, timeout)[:count]
        keys = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints", "timeout")
        return [dict(zip(keys, args), id=n + 1) for n, args in enumerate(shown)]

    def invoke(self, ident, action="default", token=None):
        """The user's click on an action; a server of the notification protocol's version 1.2 first sends
        the token that lets the program bring its window forward."""
        if token is not None:
            self.emit("ActivationToken", GLib.Variant("(us)", (ident, token)))
        self.emit("ActionInvoked", GLib.Variant("(us)", (ident, action)))


class FileManager(Recorder):
    def __init__(self):
        super().__init__("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", FILE_MANAGER_XML)
