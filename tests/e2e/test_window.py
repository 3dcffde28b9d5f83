"""The main window: geometry, colours, the desktop marker, focus replay, presentation,
closing, and browsing data that survives a restart."""

import subprocess
import time

from conftest import Shell, shell_windows
from desktop_tools import (activate, active_window, close_with_keyboard, geometry, is_minimized,
                           pixel, run, wait_until)
from server import page

SCREEN_W, SCREEN_H = 1920, 1080


def test_window_opens_centred_dark_titled_and_loads_the_start_page(service, store, launch):
    # Hold the start page back, so what shows is the window before the page paints.
    def slow_auth(handler, method, body):
        time.sleep(3)
        return 200, {"Content-Type": "text/html"}, page(title="Sign in")
    service.routes["/auth"] = slow_auth

    shell = launch()
    win = shell.window()
    x, y, w, h = geometry(win)
    assert (w, h) == (1440, 900)
    assert abs(x + w // 2 - SCREEN_W // 2) <= 2
    assert abs(y + h // 2 - SCREEN_H // 2) <= 20  # the title bar shifts the client area down
    assert run("xdotool", "getwindowname", win).strip() == "Tesk"
    time.sleep(0.5)
    assert pixel(x + w // 2, y + h // 2) == (8, 9, 11)

    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page's load event")
    requests = [r for r in store.requests if r[2].startswith("/auth")]
    assert requests[0][:3] == (f"127.0.0.1:{service.port}", "GET", "/auth")


def test_the_start_page_sees_the_dark_colour_scheme_from_its_first_script(service, store, launch):
    service.html("/auth", page(title="Sign in", head="<script>__report({event: 'scheme', dark: "
                               "matchMedia('(prefers-color-scheme: dark)').matches});</script>"))
    launch()
    reports = store.wait_for(lambda: store.reports_of("scheme", "/auth"), what="the colour scheme report")
    assert reports[0]["dark"] is True


def test_window_cannot_shrink_below_its_minimum_size(service, launch):
    shell = launch()
    win = shell.window()
    run("xdotool", "windowsize", "--sync", win, "600", "400", check=False)
    wait_until(lambda: geometry(win)[2:] != (1440, 900), what="the resize")
    assert geometry(win)[2:] == (1024, 700)
    run("xdotool", "windowsize", "--sync", win, "1700", "1000", check=False)
    wait_until(lambda: geometry(win)[2:] == (1700, 1000), what="growing again")


def test_every_top_level_page_is_marked_before_its_own_scripts(service, store, launch):
    # /auth moves on to /dashboard by script; /dashboard reloads itself once.
    service.html("/auth", page(title="Sign in", head="<script>addEventListener('load', function () {"
                               "setTimeout(function () { location.href = '/dashboard'; }, 100); });</script>"))
    service.html("/dashboard", page(title="Dashboard", head="<script>addEventListener('load', function () {"
                                    "if (!sessionStorage.reloaded) { sessionStorage.reloaded = 1;"
                                    " setTimeout(function () { location.reload(); }, 100); } });</script>"))
    launch()
    store.wait_for(lambda: len(store.reports_of("load", "/dashboard")) >= 2, what="the reloaded dashboard")
    # Reports travel on parallel connections: wait for all of them, whatever their order.
    interactive = store.wait_for(
        lambda: [r for r in store.reports_of("readystate") if r["state"] == "interactive"][2:] and
        [r for r in store.reports_of("readystate") if r["state"] == "interactive"],
        what="three interactive documents")

    early = store.reports_of("early")
    assert sorted(r["path"] for r in early) == ["/auth", "/dashboard", "/dashboard"]
    assert all(r["marker"] for r in early)
    assert len(interactive) == 3 and all(r["attr"] for r in interactive)


def test_each_focus_gain_replays_one_focus_then_one_visibilitychange(service, store, launch):
    shell = launch()
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "another window"])
    try:
        wait_until(lambda: len(run("xdotool", "search", "--onlyvisible", "--class", "xmessage",
                                   check=False).split()) > 0, what="another window")
        other_win = run("xdotool", "search", "--onlyvisible", "--class", "xmessage").split()[0]
        for _ in range(2):
            activate(other_win)
            time.sleep(0.7)
            before = len(store.reports)
            activate(win)
            store.wait_for(lambda: len(replays(store, before)) >= 2, what="the replayed events")
            time.sleep(0.7)  # nothing more may arrive
            assert [r["event"] for r in replays(store, before)] == ["focus", "visibilitychange"]
            assert replays(store, before)[1]["state"] == "visible"

        # Losing focus replays nothing.
        before = len(store.reports)
        activate(other_win)
        time.sleep(1.0)
        assert replays(store, before) == []
    finally:
        other.kill()


def replays(store, since):
    """Synthetic focus and visibilitychange events the page saw after report number `since`, in
    the order the page saw them (reports travel on parallel connections and may arrive swapped)."""
    with store.cond:
        seen = [r for r in store.reports[since:]
                if r["event"] in ("focus", "visibilitychange") and r["trusted"] is False]
    return sorted(seen, key=lambda r: r["seq"])


def visibility_states(store, since):
    """The page's own visibilitychange events after report number `since`: its visibilityState
    each time, in the order the page saw them."""
    with store.cond:
        seen = [r for r in store.reports[since:] if r["event"] == "visibilitychange" and r["trusted"] is True]
    return [r["state"] for r in sorted(seen, key=lambda r: r["seq"])]


def test_a_minimized_window_hides_its_page_until_it_is_restored(service, store, launch):
    shell = launch()
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    mark = len(store.reports)
    run("xdotool", "windowminimize", "--sync", win)
    store.wait_for(lambda: "hidden" in visibility_states(store, mark), what="the page hidden")
    mark = len(store.reports)
    activate(win)
    store.wait_for(lambda: "visible" in visibility_states(store, mark), what="the page visible again")
    assert visibility_states(store, mark)[-1] == "visible"


def test_a_second_launch_restores_and_focuses_the_minimized_window(service, store, desktop, launch):
    shell = launch()
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    run("xdotool", "windowminimize", "--sync", win)
    wait_until(lambda: is_minimized(win), what="minimizing")

    # The second copy only hands over its command line: it never needs the display.
    second = Shell(desktop, extra_env={"DISPLAY": ":999"})
    assert second.wait(timeout=15) == 0
    assert second.stderr() == ""
    wait_until(lambda: not is_minimized(win), what="the window to come back")
    wait_until(lambda: active_window() == win, what="the window to take focus")
    assert len(shell_windows()) == 1
    assert shell.proc.poll() is None


def test_closing_the_window_ends_the_process_with_status_0(service, store, launch):
    # Several times: tearing the window down once raced with the web view's own teardown.
    for _ in range(4):
        store.clear()
        shell = launch()
        win = shell.window()
        store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
        close_with_keyboard(win)
        assert shell.wait(timeout=15) == 0
        wait_until(lambda: not shell_windows(), what="the window to go")


def test_a_sign_in_cookie_survives_a_restart(service, store, launch):
    service.routes["/auth"] = lambda h, m, b: (
        200, {"Content-Type": "text/html", "Set-Cookie": "session=s3cr3t; Max-Age=3600; Path=/; HttpOnly"},
        page(title="Sign in"))
    first = launch()
    win = first.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the first run's start page")
    close_with_keyboard(win)
    assert first.wait(timeout=15) == 0

    store.clear()
    second = launch()
    second.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the second run's start page")
    auth = [r for r in store.requests if r[2] == "/auth"]
    assert "session=s3cr3t" in auth[0][3].get("Cookie", "")


def test_without_a_display_start_up_fails_with_status_101(desktop):
    env = desktop.env()
    env["DISPLAY"] = ":999"  # no X server there
    env.pop("WAYLAND_DISPLAY", None)
    from conftest import SHELL
    result = subprocess.run([SHELL], env=env, capture_output=True, text=True, timeout=30)
    assert result.returncode == 101
    assert result.stderr.endswith("failed to start the Tesk desktop shell: cannot open the display\n")
