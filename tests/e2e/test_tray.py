"""The tray icon as a panel sees it: the test owns the StatusNotifierWatcher name on the
session bus, reads the item's properties, fetches its menu and sends the panel's events."""

import subprocess
import time
from pathlib import Path

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from conftest import Shell, shell_windows  # noqa: E402
from desktop_tools import (active_window, close_with_keyboard, is_minimized, run, server_time,  # noqa: E402
                           user_times, wait_until)
from panel import (ITEM_PATH, ITEM_PROPERTIES, Watcher, call, item_call, item_properties, menu_event,  # noqa: E402
                   menu_layout, name_owner)

ICON_FILE = Path(__file__).resolve().parents[2] / "icons" / "32x32.png"
# What a menu item may carry beyond its text; none of it belongs on the tray's two items.
DECORATIONS = {"type", "icon-name", "icon-data", "toggle-type", "toggle-state", "shortcut", "children-display",
               "accessible-desc", "disposition"}


@pytest.fixture
def watcher():
    watchers = []

    def start():
        w = Watcher()
        watchers.append(w)
        return w

    yield start
    for w in watchers:
        w.stop()


def expected_pixmap():
    """icons/32x32.png, the default window icon's source, as ARGB bytes in network order."""
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(ICON_FILE))
    assert pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    out = bytearray()
    for y in range(height):
        row = pixels[y * stride:y * stride + width * 4]
        for x in range(0, width * 4, 4):
            r, g, b, a = row[x:x + 4]
            out += bytes((a, r, g, b))
    return width, height, bytes(out)


def started(launch, store, watch):
    """The shell with its window up and its item registered: (shell, window, item's bus name, menu path)."""
    shell = launch()
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    (_, sender), = watch.wait_registration(1)
    props = item_properties(sender)
    return shell, win, sender, props["Menu"]


def pid_of(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                GLib.Variant("(s)", (name,)), "(u)")[0]


def item_ids(service, menu_path):
    _, (_, _, children) = menu_layout(service, menu_path)
    return {props["label"]: item_id for item_id, props, _ in children}


def test_the_item_shows_id_tooltip_icon_and_the_two_item_menu(service, store, watcher, launch):
    watch = watcher()
    shell = launch()
    shell.window()
    (registered, service_name), = watch.wait_registration(1)
    # The item names its object path on the shell's own connection (see test below).
    assert registered == ITEM_PATH
    assert pid_of(service_name) == shell.proc.pid

    props = item_properties(service_name)
    assert props["Id"] == "tesk-tray"
    assert props["Title"] == "Tesk"
    assert props["ToolTip"][2] == "Tesk"
    assert props["Category"] == "ApplicationStatus"
    assert props["Status"] == "Active"
    assert props["ItemIsMenu"] is False  # a left click activates, it does not open the menu
    assert props["IconName"] == ""

    width, height, argb = expected_pixmap()
    assert [(w, h, bytes(data)) for w, h, data in props["IconPixmap"]] == [(32, 32, argb)]
    assert (width, height) == (32, 32)

    revision, (root_id, root_props, children) = menu_layout(service_name, props["Menu"])
    assert root_props.get("children-display") in (None, "submenu")
    assert [child[1]["label"] for child in children] == ["Show Tesk", "Quit Tesk"]
    for _, item_props, grandchildren in children:
        assert grandchildren == []
        assert item_props.get("enabled", True) is True
        assert item_props.get("visible", True) is True
        assert DECORATIONS.isdisjoint(item_props), item_props
    assert shell.stderr() == ""


def test_show_brings_the_minimized_window_back_and_focuses_it(service, store, watcher, launch):
    shell, win, service_name, menu_path = started(launch, store, watcher())
    run("xdotool", "windowminimize", "--sync", win)
    wait_until(lambda: is_minimized(win), what="minimizing")

    menu_event(service_name, menu_path, item_ids(service_name, menu_path)["Show Tesk"])
    wait_until(lambda: not is_minimized(win), what="the window to come back")
    wait_until(lambda: active_window() == win, what="the window to take focus")
    assert shell.proc.poll() is None


def test_clicks_on_the_icon_and_unknown_items_change_nothing(service, store, watcher, launch):
    shell, win, service_name, menu_path = started(launch, store, watcher())
    ids = item_ids(service_name, menu_path)
    run("xdotool", "windowminimize", "--sync", win)
    wait_until(lambda: is_minimized(win), what="minimizing")

    item_call(service_name, "Activate", 10, 10)
    item_call(service_name, "SecondaryActivate", 10, 10)
    item_call(service_name, "Scroll", 1, "vertical")
    for unknown in (0, 999, -1):
        try:
            menu_event(service_name, menu_path, unknown)
        except GLib.Error:
            pass  # refusing an id it never gave out is as good as ignoring it
    # Events other than a click on the show item do not show the window either.
    menu_event(service_name, menu_path, ids["Show Tesk"], event="hovered")
    # The calls above are answered in order; one more round trip puts them all behind us.
    item_properties(service_name)
    time.sleep(0.8)  # let any stray window change reach the X server
    assert is_minimized(win)
    assert shell.proc.poll() is None

    # The same path does surface the window once the show item is clicked.
    menu_event(service_name, menu_path, ids["Show Tesk"])
    wait_until(lambda: not is_minimized(win), what="the window to come back")
    assert shell.stderr() == ""


def test_quit_ends_the_process_with_status_0_and_the_item_leaves_the_bus(service, store, watcher, launch):
    shell, win, service_name, menu_path = started(launch, store, watcher())
    menu_event(service_name, menu_path, item_ids(service_name, menu_path)["Quit Tesk"])
    assert shell.wait(timeout=20) == 0
    assert name_owner(service_name) is None
    wait_until(lambda: not shell_windows(), what="the window to go")
    assert shell.stderr() == ""


def test_closing_the_window_still_ends_the_process(service, store, watcher, launch):
    shell, win, service_name, _ = started(launch, store, watcher())
    close_with_keyboard(win)
    assert shell.wait(timeout=20) == 0
    assert name_owner(service_name) is None


def test_a_watcher_that_appears_later_gets_the_item(service, store, watcher, launch):
    shell = launch()
    shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    assert shell.stderr() == ""  # no watcher is no reason to complain

    watch = watcher()
    (_, service_name), = watch.wait_registration(1)
    assert item_properties(service_name)["Id"] == "tesk-tray"


def test_a_watcher_that_restarts_gets_the_item_again(service, store, watcher, launch):
    first = watcher()
    shell, _, service_name, _ = started(launch, store, first)
    first.stop()

    second = watcher()
    (again, sender), = second.wait_registration(1)
    assert (again, sender) == (ITEM_PATH, service_name)
    assert second.snapshots[0]["each"]["Id"] == "tesk-tray"
    assert shell.proc.poll() is None


def test_the_item_is_whole_when_it_registers(service, store, watcher, launch):
    """A host reads the item while the registration call is still open: every property has a
    value, and the menu is there. The registration names the item's object path, so a host knows
    the item by the shell's connection alone and watches no second name for it: GNOME's
    AppIndicator extension, given a well-known name, empties its copy of Id and Menu when that
    name's watch answers after its first read, and drops the icon a second later."""
    watch = watcher()
    shell = launch()
    shell.window()
    (registered, sender), = watch.wait_registration(1)
    assert registered == ITEM_PATH
    snapshot = watch.snapshots[0]
    assert "error" not in snapshot, snapshot
    assert set(snapshot["each"]) == set(ITEM_PROPERTIES)
    assert all(value is not None for value in snapshot["each"].values())
    assert set(snapshot["all"]) == set(ITEM_PROPERTIES)
    assert (snapshot["each"]["Id"], snapshot["each"]["Menu"]) == ("tesk-tray", "/MenuBar")
    assert snapshot["menu"] == ["Show Tesk", "Quit Tesk"]
    # The same right after the registration.
    assert set(item_properties(sender)) == set(ITEM_PROPERTIES)
    assert shell.stderr() == ""


def test_show_uses_the_token_the_panel_provides(service, store, watcher, launch):
    shell, win, service_name, menu_path = started(launch, store, watcher())
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "another window"])
    try:
        wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--class", "xmessage", check=False).split(),
                   what="another window")
        run("xdotool", "windowactivate", "--sync", run("xdotool", "search", "--onlyvisible", "--class", "xmessage").split()[0])
        time_now = server_time()
        token = f"tesk-e2e-panel_TIME{time_now}"
        # As GNOME's AppIndicator extension does for a click on a menu item: the token, then the click.
        item_call(service_name, "ProvideXdgActivationToken", token)
        menu_event(service_name, menu_path, item_ids(service_name, menu_path)["Show Tesk"])
        wait_until(lambda: active_window() == win, what="the window to take focus")
        assert user_times(win) == {time_now}
    finally:
        other.kill()
    # A token that cannot be passed on is dropped without complaint.
    item_call(service_name, "ProvideXdgActivationToken", "two\nlines")
    assert shell.stderr() == ""


def test_without_a_session_bus_the_shell_runs_and_says_nothing(service, store, desktop):
    shell = Shell(desktop, extra_env={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={desktop.root}/no-bus"})
    try:
        win = shell.window()
        store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
        close_with_keyboard(win)
        assert shell.wait(timeout=20) == 0
        assert shell.stderr() == ""
    finally:
        shell.stop()
