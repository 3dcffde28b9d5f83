"""Acting as a desktop panel over the session bus: a StatusNotifierWatcher that items
register with, and the calls a panel makes on an item and its dbusmenu menu."""

import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
# Every property the StatusNotifierItem interface has.
ITEM_PROPERTIES = ("Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "Menu", "ItemIsMenu", "IconName",
                   "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                   "AttentionMovieName", "ToolTip")

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


def own_connection():
    """A connection of its own to the session bus, apart from the process's shared one, so
    that closing it makes its names vanish as a crashing service's do."""
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def request_name(conn, name):
    """Owns `name` on the connection, or raises."""
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000,
                           None)
    if reply.unpack()[0] != 1:
        raise RuntimeError(f"RequestName answered {reply.unpack()[0]}")


class BusService:
    """Owns `name` on a connection of its own and serves the interface of `xml` at `path`
    from a thread of its own."""

    def __init__(self, name, path, xml):
        self.name, self.path = name, path
        self.cond = threading.Condition()
        self._xml = xml
        self._ready = threading.Event()
        self._error = None
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        if not self._ready.wait(15) or self._error:
            raise AssertionError(f"{name} did not start: {self._error}")

    def _serve(self):
        self.context = GLib.MainContext.new()
        self.context.push_thread_default()
        self._loop = GLib.MainLoop.new(self.context, False)
        try:
            self.conn = own_connection()
            self.interface = Gio.DBusNodeInfo.new_for_xml(self._xml).interfaces[0]
            self.conn.register_object(self.path, self.interface, self._on_call, self._on_get, None)
            request_name(self.conn, self.name)
        except Exception as e:  # reported to the constructor
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self.context.pop_thread_default()

    def _on_get(self, conn, sender, path, interface, prop):
        return None

    def stop(self):
        """Leaves the bus at once, as a service that crashes or restarts does."""
        if not self.conn.is_closed():
            self.conn.close_sync(None)
        self._loop.quit()
        self._thread.join(10)


def item_address(service, sender):
    """(bus name, object path) of a registered item: a registration names either the item's
    object path on the caller's connection or a bus name serving the usual path."""
    return (sender, service) if service.startswith("/") else (service, ITEM_PATH)


class Watcher(BusService):
    """The StatusNotifierWatcher; records every item registration as (service, sender), and
    what a host reads of the item while the registration call is still open (snapshots)."""

    def __init__(self):
        self.registrations = []
        self.snapshots = []
        super().__init__(WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_XML)

    def _on_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            snapshot = self._snapshot(conn, *item_address(service, sender))
            with self.cond:
                self.registrations.append((service, sender))
                self.snapshots.append(snapshot)
                self.cond.notify_all()
        invocation.return_value(None)

    @staticmethod
    def _snapshot(conn, name, path):
        """Every property one by one and all at once, and the menu's items: what a host may read
        the moment an item registers. An error in place of the values if any read fails."""
        def call(object_path, interface, method, args, reply):
            return conn.call_sync(name, object_path, interface, method, args, GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()
        try:
            each = {p: call(path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ITEM_INTERFACE, p)),
                            "(v)")[0] for p in ITEM_PROPERTIES}
            every = call(path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM_INTERFACE,)),
                         "(a{sv})")[0]
            _, (_, _, children) = call(each["Menu"], MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                                       "(u(ia{sv}av))")
            return {"each": each, "all": every, "menu": [child[1].get("label") for child in children]}
        except GLib.Error as e:
            return {"error": e.message}

    def _on_get(self, conn, sender, path, interface, prop):
        with self.cond:
            items = [service for service, _ in self.registrations]
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]

    def wait_registration(self, count=1, timeout=20.0):
        """The first `count` registrations, once that many have arrived."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.registrations) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the watcher got {self.registrations}, expected {count} registration(s)")
                self.cond.wait(left)
            return list(self.registrations[:count])



def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, args=None, reply_type=None):
    reply = bus().call_sync(name, path, interface, method, args,
                            GLib.VariantType(reply_type) if reply_type else None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()


def name_owner(name):
    """The unique name owning `name`, or None."""
    try:
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                    GLib.Variant("(s)", (name,)), "(s)")[0]
    except GLib.Error:
        return None


def item_properties(name):
    return call(name, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]


def menu_layout(name, menu_path):
    """(revision, (id, properties, children)) of the whole menu."""
    return call(name, menu_path, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")


def menu_event(name, menu_path, item_id, event="clicked"):
    call(name, menu_path, MENU_INTERFACE, "Event", GLib.Variant("(isvu)", (item_id, event, GLib.Variant("s", ""), 0)))


def item_call(name, method, *args):
    signature = {"Scroll": "(is)", "ProvideXdgActivationToken": "(s)"}.get(method, "(ii)")
    call(name, ITEM_PATH, ITEM_INTERFACE, method, GLib.Variant(signature, args))
