"""The shell in a real GNOME session on Wayland, where a window comes to the front only with an
activation token: a link from another program, "Show Tesk" in the top bar's menu and a
notification's click each bring the window forward; the tray icon registers every time."""

import itertools
import struct
import subprocess

from barrier import evaluate, page_barrier
from conftest import OUTPUT, PORT, SHELL, wait_until
from lab import Lab
from server import page

SERVICE = f"http://127.0.0.1:{PORT}"
LINK = "tesk://open?path=/news"
TRAY_ID = "tesk-tray"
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
    try:
        wait_until(shell.is_focused, timeout=10, what="the window to take focus")
    except AssertionError:
        raise AssertionError(f"the window was not focused; GNOME saw {gnome.events(since)}") from None
    wait_until(lambda: page_has_focus(store), what="the page to have focus")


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
    env = {k: v for k, v in desktop.env().items() if k not in ("DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN")}
    done = subprocess.run([SHELL, LINK], env=env, stderr=subprocess.PIPE, text=True, timeout=30)
    assert (done.returncode, done.stderr) == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/news"), what="the link's page")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/news"
    # GNOME may tell the user the window "is ready" rather than raise it; either is right.
    assert shell.proc.poll() is None


def test_show_tesk_in_the_top_bar_menu_brings_the_window_forward(gnome, service, store, launch, other_program):
    shell = started(launch, store)
    wait_until(lambda: (gnome.test(f"indicator({TRAY_ID!r})") or {}).get("visible"), what="the tray icon")
    other_program()

    gnome.test(f"openIndicatorMenu({TRAY_ID!r})")
    assert wait_until(lambda: gnome.test(f"indicatorMenu({TRAY_ID!r})"), what="the menu to open") == \
        ["Show Tesk", "Quit Tesk"]
    mark = gnome.mark()
    gnome.test(f"pointToIndicatorMenuItem({TRAY_ID!r}, 'Show Tesk')")
    wait_until(lambda: gnome.test(f"indicatorMenuItemActive({TRAY_ID!r}, 'Show Tesk')"), what="the item to light up")
    gnome.test("press()")
    assert_brought_forward(gnome, shell, store, mark)


def test_a_notification_click_brings_the_window_forward(gnome, service, store, launch, other_program):
    service.redirect("/auth", "/alerts")
    alerts = Lab(service, store, launch(), path="/alerts")
    other_program()

    mark = gnome.mark()
    alerts.js("window.n = new Notification('Price alert', {body: 'TSK crossed 200', tag: 'tsk'});"
              "n.onclick = function () { __report({event: 'clicked'}); }")
    gnome.wait_event(lambda e: e["event"] == "notice" and e["title"] == "Price alert", since=mark,
                     what="GNOME to show the notification")
    wait_until(lambda: gnome.test("clickBanner('Price alert')"), what="the banner to settle")
    store.wait_for(lambda: store.reports_of("clicked"), what="the page's click handler")
    assert_brought_forward(gnome, alerts.shell, store, mark)


def test_the_tray_icon_registers_and_stays_in_20_starts_of_20(gnome, service, launch):
    for start in range(20):
        shell = launch()
        name = f"org.kde.StatusNotifierItem-{shell.proc.pid}-1"

        owner = wait_until(lambda: gnome.name_owner(name), what=f"the item on the bus, start {start + 1}")

        def settled():
            state = gnome.test(f"indicator({TRAY_ID!r})")
            return state if state and state["busName"] == owner and state["settled"] else None
        try:
            state = wait_until(settled, what=f"the tray icon, start {start + 1}")
        except AssertionError:
            raise AssertionError(f"start {start + 1}: no settled icon for {name} ({owner}); the panel has "
                                 f"{gnome.test(f'indicator({TRAY_ID!r})')}, the watcher lists "
                                 f"{gnome.registered_items()}") from None
        # The extension drops an item it cannot use while it sets it up, before it settles:
        # once settled, the item shows and the watcher still lists it.
        assert state["ready"] and state["visible"], (start, state)
        assert any(item.startswith(name) for item in gnome.registered_items()), (start, gnome.registered_items())
        shell.stop()
        wait_until(lambda: not gnome.test(f"indicator({TRAY_ID!r})"), what="the icon to go")


def test_a_screenshot_of_the_window(gnome, service, store, launch):
    shell = started(launch, store)
    wait_until(shell.is_focused, what="the window to take focus")
    # Two animation frames after the load: the page has been painted and shown.
    evaluate(f"requestAnimationFrame(function () {{ requestAnimationFrame(function () {{ fetch({SERVICE!r} + "
             "'/__report', {method: 'POST', mode: 'no-cors', body: JSON.stringify({event: 'painted'})}); }); });")
    store.wait_for(lambda: store.reports_of("painted"), what="a painted frame")
    path = OUTPUT / "tesk-window.png"
    path.unlink(missing_ok=True)
    gnome.screenshot_window(path)
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", header[16:24])
    assert width >= 1440 and height >= 900, (width, height)  # the content, its title bar and shadow
    print(f"screenshot: {path}")
