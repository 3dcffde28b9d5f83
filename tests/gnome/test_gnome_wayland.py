"""The shell in a real GNOME session on Wayland, where a window comes to the front only with an
activation token: a link from another program, "Show Tesk" in the top bar's menu and a
notification's click each bring the window forward; the tray icon registers every time."""

import itertools
import re
import subprocess

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from barrier import evaluate, page_barrier
from conftest import OUTPUT, PORT, SHELL, wait_until
from lab import Lab
from server import page

SERVICE = f"http://127.0.0.1:{PORT}"
LINK = "tesk://open?path=/news"
TRAY_ID = "tesk-tray"
PAGE_COLOUR = (0x22, 0x33, 0x44)  # the test pages' background
_ids = itertools.count(1)


def started(launch, store):
    shell = launch()
    shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    return shell


def page_has_focus(store):
    """document.hasFocus() in the window's page."""
    ident = next(_ids)
    evaluate(f"fetch({SERVICE!r} + '/__report', {{method: 'POST', mode: 'no-cors', body: JSON.stringify("
             f"{{event: 'has-focus', id: {ident}, value: document.hasFocus()}})}});")
    return store.wait_for(lambda: [r for r in store.reports_of("has-focus") if r["id"] == ident],
                          what="the page's answer")[0]["value"]


def assert_brought_forward(gnome, shell, store, since):
    """The window takes focus. GNOME's answer to a window it will not raise is to mark it as
    asking for attention, so that answer ends the wait too."""
    def answered():
        return shell.is_focused() or [e for e in gnome.events(since)
                                      if e["event"] == "attention" and e["pid"] == shell.proc.pid]
    try:
        wait_until(answered, what="GNOME to focus the window or mark it")
    except AssertionError:
        pass
    if not shell.is_focused():
        raise AssertionError(f"the window was not focused; GNOME saw {gnome.events(since)}; "
                             f"the shell said {shell.stderr()!r}")
    wait_until(lambda: page_has_focus(store), what="the page to have focus")


def assert_asked_for_attention(gnome, shell, since):
    """GNOME's answer to a window that asks to come forward with no token: marked as wanting
    attention (GNOME says it "is ready"), and not focused."""
    wait_until(lambda: [e for e in gnome.events(since) if e["event"] == "attention" and e["pid"] == shell.proc.pid],
               what="GNOME to mark the window as wanting attention")
    assert not shell.is_focused()


def test_a_link_from_another_program_brings_the_window_forward(gnome, service, store, launch, other_program):
    service.html("/news", page(title="News"))
    shell = started(launch, store)
    program = other_program(LINK)
    assert not shell.is_focused()

    mark = gnome.mark()
    program.click()
    store.wait_for(lambda: store.reports_of("load", "/news"), what="the link's page")
    assert_brought_forward(gnome, shell, store, mark)
    assert shell.stderr() == ""


def test_a_link_without_a_token_still_loads(gnome, service, store, launch, other_program, desktop):
    service.html("/news", page(title="News"))
    shell = started(launch, store)
    other_program()
    mark = gnome.mark()
    env = {k: v for k, v in desktop.env().items() if k not in ("DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN")}
    done = subprocess.run([SHELL, LINK], env=env, stderr=subprocess.PIPE, text=True, timeout=30)
    assert (done.returncode, done.stderr) == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/news"), what="the link's page")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/news"
    # Without a token the window may not take the focus from the program in front: GNOME tells
    # the user it is ready instead.
    assert_asked_for_attention(gnome, shell, mark)


def test_show_tesk_in_the_top_bar_menu_brings_the_window_forward(gnome, service, store, launch, other_program):
    shell = started(launch, store)
    wait_until(lambda: (gnome.test(f"indicator({TRAY_ID!r})") or {}).get("visible"), what="the tray icon")
    other_program()

    gnome.test(f"openIndicatorMenu({TRAY_ID!r})")
    assert wait_until(lambda: gnome.test(f"indicatorMenu({TRAY_ID!r})"), what="the menu to open") == \
        ["Show Tesk", "Quit Tesk"]
    mark = gnome.mark()
    click_menu_item(gnome, "Show Tesk")
    assert_brought_forward(gnome, shell, store, mark)


def click_menu_item(gnome, label):
    """Clicks the item of the open menu, as a person would: the pointer goes onto it and, once it
    lights up, presses. A headless shell now and then loses such a press while the menu is
    still open under the pointer; the item then takes the next one."""
    gnome.test(f"pointToIndicatorMenuItem({TRAY_ID!r}, {label!r})")
    wait_until(lambda: gnome.test(f"indicatorMenuItemActive({TRAY_ID!r}, {label!r})"), what="the item to light up")
    for attempt in range(3):
        mark = gnome.mark()
        gnome.test("press()")
        try:
            return gnome.wait_event(lambda e: e["event"] == "menu-item" and e["label"] == label, since=mark,
                                    timeout=3, what=f"a click on {label}")
        except AssertionError:
            # Only where the press cannot reach a window: the menu still open, the item lit.
            if attempt == 2 or gnome.test(f"indicatorMenu({TRAY_ID!r})") is None or \
                    not gnome.test(f"indicatorMenuItemActive({TRAY_ID!r}, {label!r})"):
                raise


def test_a_notification_click_brings_the_window_forward(gnome, service, store, launch, other_program):
    service.redirect("/auth", "/alerts")
    alerts = Lab(service, store, launch(), path="/alerts")
    other_program()

    mark = gnome.mark()
    alerts.js("window.n = new Notification('Price alert', {body: 'TSK crossed 200', tag: 'tsk'});"
              "n.onclick = function () { __report({event: 'clicked'}); }")
    gnome.wait_event(lambda e: e["event"] == "notice" and e["title"] == "Price alert", since=mark,
                     what="GNOME to show the notification")
    wait_until(lambda: gnome.test("clickBanner('Price alert')"), what="GNOME to take the click on the banner")
    store.wait_for(lambda: store.reports_of("clicked"), what="the page's click handler")
    # Only the window's outcome depends on the shell: with the ActivationToken GNOME sends
    # beside the click, the window takes the focus; GNOME Shell 43 sends ActionInvoked alone,
    # and the window can then only ask for attention.
    if gnome.notifications_send_tokens():
        assert_brought_forward(gnome, alerts.shell, store, mark)
    else:
        assert_asked_for_attention(gnome, alerts.shell, mark)


def test_the_tray_icon_registers_and_stays_in_20_starts_of_20(gnome, service, launch):
    for start in range(20):
        shell = launch()

        def settled():
            # The panel knows an item by its connection; this start's is the shell's process.
            for state in gnome.test(f"indicators({TRAY_ID!r})"):
                if state["settled"] and gnome.connection_pid(state["busName"]) == shell.proc.pid:
                    return state
            return None
        try:
            state = wait_until(settled, what=f"the tray icon, start {start + 1}")
        except AssertionError:
            raise AssertionError(f"start {start + 1}: no settled icon of process {shell.proc.pid}; the panel has "
                                 f"{gnome.test(f'indicators({TRAY_ID!r})')}, the watcher lists "
                                 f"{gnome.registered_items()}") from None
        # The extension drops an item it cannot use while it sets it up, before it settles:
        # once settled, the item shows and the watcher still lists it.
        assert state["ready"] and state["visible"], (start, state)
        items = gnome.registered_items()  # a bus name, unique or well-known, then "@/path" or "/path"
        assert any(gnome.connection_pid(re.split("[@/]", item, maxsplit=1)[0]) == shell.proc.pid for item in items), \
            (start, state, items)
        shell.stop()


def test_a_screenshot_of_the_window(gnome, service, store, launch):
    shell = started(launch, store)
    wait_until(shell.is_focused, what="the window to take focus")
    path = OUTPUT / "tesk-window.png"
    (window,) = shell.windows()
    x, y, width, height = window["frame"]

    def shows_the_page():
        # The window as the screen shows it (a window's own capture leaves out the web view,
        # which the engine draws on a surface of its own), once the page's colour is on it.
        path.unlink(missing_ok=True)
        gnome.screenshot_area(path, x, y, width, height)
        image = GdkPixbuf.Pixbuf.new_from_file(str(path))
        pixels, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
        at = (height - 20) * stride + (width // 2) * channels
        return tuple(pixels[at:at + 3]) == PAGE_COLOUR and image
    image = wait_until(shows_the_page, what="the page on the screen")
    assert (image.get_width(), image.get_height()) == (width, height)
    assert width >= 1440 and height >= 900, (width, height)  # the content and its title bar
    print(f"screenshot: {path}")
