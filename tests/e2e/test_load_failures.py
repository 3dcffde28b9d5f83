"""Failed loads and ended page processes never cost the user the app: the offline page when
the service cannot be reached and the way back from it, the page kept on any other failure,
and reloads after the page process dies."""

import os
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from barrier import page_barrier, wait_for_content
from conftest import EXTERNAL_HOST, PORT
from desktop_tools import activate, geometry, run, wait_until
from lab import Lab
from server import lab_page, page

SERVICE = f"http://127.0.0.1:{PORT}"
EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
OFFLINE_BACKGROUND = (8, 9, 11)
LAB_BACKGROUND = (0x22, 0x33, 0x44)


def screenshot(win):
    """The window's client area as (width, height, rows of (r, g, b))."""
    x, y, w, h = geometry(win)
    data = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "ppm:-"],
                          capture_output=True, timeout=30, check=True).stdout
    # Binary PPM: "P6\n<w> <h>\n255\n" then the pixels.
    header, rest = data.split(b"\n", 1)
    size, rest = rest.split(b"\n", 1)
    _, pixels = rest.split(b"\n", 1)
    width, height = (int(v) for v in size.split())
    rows = [[tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]
    keep = os.environ.get("TESK_E2E_SCREENSHOTS")
    if keep:
        Path(keep).mkdir(parents=True, exist_ok=True)
        (Path(keep) / f"{time.monotonic_ns()}.ppm").write_bytes(data)
    return width, height, rows


def shows_background(win, colour):
    """The window's right-hand edge, clear of any text, shows the colour."""
    _, height, rows = screenshot(win)
    return all(rows[r][-5] == colour for r in (5, height // 2, height - 5))


def offline_page_layout(win):
    """The offline page as painted: the bounding box of everything but the background, and
    its bands of rows (separated by background) with their bright and grey pixel counts."""
    width, height, rows = screenshot(win)
    box, bands, band = [width, height, -1, -1], [], None
    for r, row in enumerate(rows):
        marks = [c for c, px in enumerate(row) if px != OFFLINE_BACKGROUND]
        if not marks:
            band = None
            continue
        box = [min(box[0], marks[0]), min(box[1], r), max(box[2], marks[-1]), max(box[3], r)]
        if band is None:
            band = {"top": r, "bright": 0, "grey": 0}
            bands.append(band)
        for c in marks:
            px = row[c]
            if min(px) > 200:
                band["bright"] += 1
            elif all(abs(a - b) < 20 for a, b in zip(px, (0x8b, 0x96, 0xa8))):
                band["grey"] += 1
    return width, height, box, bands


def kinds(bands):
    """'H' for a band of mostly bright pixels (heading, button), 'p' for grey text."""
    return "".join("H" if b["bright"] > b["grey"] else "p" for b in bands)


def wait_for_offline_page(win, timeout=20.0):
    wait_until(lambda: shows_background(win, OFFLINE_BACKGROUND), timeout=timeout, what="the offline page")
    # Then until heading, paragraph and button have been painted.
    wait_until(lambda: kinds(offline_page_layout(win)[3]).startswith("Hp") and
               kinds(offline_page_layout(win)[3]).endswith("pH"), timeout=timeout, what="the offline page's text")


def page_requests(store, path):
    with store.cond:
        return [r for r in store.requests if r[0] == f"127.0.0.1:{PORT}" and r[2] == path]


def children(pid):
    """Live (not yet reaped or ended) child processes: (pid, name)."""
    out = subprocess.run(["ps", "-o", "pid=,ppid=,stat=,comm=", "-A"], capture_output=True, text=True,
                         timeout=10).stdout
    procs = [line.split(None, 3) for line in out.splitlines() if line.strip()]
    return [(int(p), name) for p, pp, stat, name in procs if int(pp) == pid and not stat.startswith("Z")]


def kill_engine_process(shell, name, killed=set()):
    """SIGKILLs the shell's own helper processes of the web engine with that name. All of them:
    beside the page's, the engine may keep a spare one ready, whose end the window never hears of."""
    found = []
    wait_until(lambda: found.extend(p for p, n in children(shell.proc.pid)
                                    if n.startswith(name) and p not in killed) or found,
               what=f"the shell's {name}")
    for pid in found:
        killed.add(pid)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def test_with_the_service_down_the_start_page_shows_the_offline_page(service, external, store, launch, desktop):
    service.down()
    try:
        shell = launch()
        win = shell.window()
        wait_for_offline_page(win)
        width, height, box, bands = offline_page_layout(win)
    finally:
        service.up()
    left, top, right, bottom = box
    # The heading in white, the paragraph in grey over a few lines, the button.
    assert kinds(bands) in ("Hpp" + "p" * n + "H" for n in range(4)), bands
    # Centred both ways as a group.
    assert abs(left - (width - 1 - right)) <= 4, box
    # (Within a line's leading: the heading's ink starts below the top of its line.)
    assert abs(top - (height - 1 - bottom)) <= 12, box
    # The paragraph wraps at 46ch: far narrower than the 1440-pixel window.
    assert right - left < width / 2
    # Nothing was asked of any other site, nor handed to the default handler.
    assert [r for r in store.requests if not r[0].startswith("127.0.0.1")] == []
    assert desktop.opened() == []


def press(win, *keys):
    activate(win)
    run("xdotool", "key", "--clearmodifiers", *keys)


def offline_start(service, launch):
    """A shell started while the service is down, showing the offline page."""
    service.down()
    try:
        shell = launch()
        win = shell.window()
        wait_for_offline_page(win)
    except BaseException:
        service.up()
        raise
    return shell, win


# What loads the failed page again: the offline page's button, or the shell's own recheck.
@pytest.mark.parametrize("retry", ["try again", "recheck"])
def test_try_again_returns_to_the_failed_page_and_leaves_no_history_entry(service, store, launch, desktop, retry):
    service.html("/dashboard", lab_page("/dashboard"))
    lab = Lab(service, store, launch())
    lab.point_link_to("/dashboard")
    service.down()
    try:
        lab.click()
        wait_for_offline_page(lab.win)
    finally:
        service.up()
    mark = lab.mark()
    if retry == "try again":
        press(lab.win, "Tab", "Return")  # the button is the page's only control
    lab.path = "/dashboard"
    lab.wait_alive(since=mark)  # the recheck comes 2 s after the failure
    wait_until(lambda: shows_background(lab.win, LAB_BACKGROUND), what="the page painted")
    assert desktop.opened() == []
    # The button navigates by script, which the window judges at the response (a script's
    # navigation cannot be told from a frame's before that), so its own target may be
    # requested once; it is never shown and never handed off.
    assert len([r for r in store.requests if r[2] == "/"]) <= 1

    # The offline page held the failed load's place: one step back is the page before it.
    lab.js("__report({event: 'history', length: history.length})")
    assert store.wait_for(lambda: store.reports_of("history"), what="the history length")[-1]["length"] == 2
    mark = lab.mark()
    lab.js("history.back()")
    lab.path = "/auth"
    lab.wait_alive(since=mark)


def test_try_again_while_still_offline_keeps_the_offline_page_and_hands_nothing_on(service, store, launch, desktop):
    # The service ends each connection without an answer: offline, with reports still reaching
    # the test server.
    service.routes["/auth"] = lambda handler, method, body: None
    shell = launch()
    win = shell.window()
    wait_for_content(store, {"heading": "Tesk can't reach the network", "buttons": ["Try again"]})
    requests = len(page_requests(store, "/auth"))
    press(win, "Tab", "Return")
    store.wait_for(lambda: len(page_requests(store, "/auth")) > requests, what="the retry")
    wait_for_content(store, {"heading": "Tesk can't reach the network", "buttons": ["Try again"]})
    page_barrier(store, desktop)
    assert desktop.opened() == []
    assert [l for l in shell.stderr().splitlines() if l.startswith("[tesk]")] == []


def test_the_window_returns_by_itself_when_the_service_is_back(service, store, launch, desktop):
    shell, win = offline_start(service, launch)
    service.up()
    # Checks come 2 s apart at first, doubling, at most a minute apart.
    store.wait_for(lambda: store.reports_of("load", "/auth"), timeout=70, what="the start page without a click")
    assert desktop.opened() == []


@pytest.fixture
def lab(service, store, launch):
    service.html("/dashboard", lab_page("/dashboard"))
    return Lab(service, store, launch())


def closed_port(host):
    """A port on the host where nothing listens: connections to it are refused."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def test_a_script_navigation_to_an_unreachable_site_is_handed_off_and_the_page_stays(lab, service, desktop):
    targets = [
        f"http://{EXTERNAL_HOST}:{closed_port(EXTERNAL_HOST)}/refused?x=1",  # nothing listens there
        f"https://{EXTERNAL_HOST}:{PORT}/plain-http",       # https to a server that speaks http
    ]
    for count, target in enumerate(targets, start=1):
        mark = lab.mark()
        lab.js(f"location.href = {target!r}")
        assert desktop.wait_opened(count)[-1] == target
        assert lab.stays(mark)

    # The same when an in-app page redirects there.
    unreachable = f"http://{EXTERNAL_HOST}:{closed_port(EXTERNAL_HOST)}/oauth?state=1"
    service.redirect("/watchlist/connect", unreachable)
    mark = lab.mark()
    lab.js("location.href = '/watchlist/connect'")
    assert desktop.wait_opened(3)[-1] == unreachable
    assert lab.stays(mark)


MALFORMED = ["http://[::1", "https://exa mple.com", "http://127.0.0.2:99999/x", "http://%zz/"]


def test_clicking_a_malformed_link_keeps_the_page(lab, desktop):
    x, y, _, _ = geometry(lab.win)
    for href in MALFORMED:
        mark = lab.mark()
        lab.point_link_to(href)
        lab.click()
        assert lab.stays(mark)
        wait_until(lambda: shows_background(lab.win, LAB_BACKGROUND), what="the page painted")
    assert desktop.opened() == []


def test_an_http_error_from_the_service_shows_the_services_page(lab, service, store, desktop):
    service.html("/dashboard/broken", page(title="Service error"), status=500)
    lab.point_link_to("/dashboard/broken")
    lab.click()
    store.wait_for(lambda: store.reports_of("load", "/dashboard/broken"), what="the service's error page")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/dashboard/broken"
    wait_until(lambda: shows_background(lab.win, LAB_BACKGROUND), what="the page painted")
    assert desktop.opened() == []


def test_a_frame_that_fails_to_load_leaves_the_page_alone(lab, store, desktop):
    frames = [f"http://127.0.0.1:{closed_port('127.0.0.1')}/down",
              f"http://{EXTERNAL_HOST}:{closed_port(EXTERNAL_HOST)}/down", f"https://{EXTERNAL_HOST}:{PORT}/x"]
    mark = lab.mark()
    lab.js("document.body.insertAdjacentHTML('beforeend', " + repr("".join(f"<iframe src='{f}'></iframe>" for f in frames)) + ")")
    # The page then asks the same places itself and waits for each to fail: the engine's
    # network process reports the frames' failures, asked first, ahead of these.
    lab.js(f"Promise.all({frames!r}.map(function (u) {{ return fetch(u, {{mode: 'no-cors'}})"
           ".then(function () { return 'loaded'; }, function () { return 'failed'; }); }))"
           ".then(function (r) { __report({event: 'probes', results: r}); })")
    probes = store.wait_for(lambda: [r for r in lab.reports_since(mark) if r["event"] == "probes"],
                            what="the page's own requests to fail")
    assert probes[0]["results"] == ["failed"] * len(frames)
    assert lab.stays(mark)
    wait_until(lambda: shows_background(lab.win, LAB_BACKGROUND), what="the page painted")
    assert desktop.opened() == []


def crash_lines(shell):
    # Only the page process's: a loaded machine may add others (a page slow to answer).
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk] the page process ")]


def test_a_killed_page_process_is_replaced_and_the_page_reloaded(lab, store):
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "another window"])
    try:
        wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--class", "xmessage", check=False).split(),
                   what="another window")
        other_win = run("xdotool", "search", "--onlyvisible", "--class", "xmessage").split()[0]
        for kill in range(1, 3):
            mark = lab.mark()
            kill_engine_process(lab.shell, "WebKitWebProces")
            early = store.wait_for(lambda: [r for r in lab.reports_since(mark) if r["event"] == "early"],
                                   what="the page reloaded")
            lab.wait_alive(since=mark)
            wait_until(lambda: len(crash_lines(lab.shell)) == kill, timeout=30, what="one diagnostic line per crash")
            assert "crashed while showing" in crash_lines(lab.shell)[-1]
            assert early[0]["path"] == "/auth" and early[0]["marker"] is True
            # Focus replay reaches the new page.
            activate(other_win)
            time.sleep(0.5)
            mark = lab.mark()
            activate(lab.win)
            store.wait_for(lambda: [r for r in lab.reports_since(mark) if r["event"] == "focus" and not r["trusted"]],
                           what="the replayed focus event")
    finally:
        other.kill()


def test_a_page_process_that_keeps_dying_gives_way_to_the_offline_page(lab, store, desktop):
    for kill in range(1, 4):
        mark = lab.mark()
        kill_engine_process(lab.shell, "WebKitWebProces")
        wait_until(lambda: len(crash_lines(lab.shell)) == kill, timeout=30, what="one diagnostic line per crash")
        if kill < 3:
            lab.wait_alive(since=mark)
    wait_for_offline_page(lab.win)
    assert "offline page" in crash_lines(lab.shell)[-1]
    # It stays there: nothing reloads by itself, neither at once (the barrier) nor when the
    # retries of an unreachable page would have started (2 s on): that one is a matter of time.
    mark = lab.mark()
    time.sleep(3)
    assert page_barrier(store, desktop)["href"].startswith("tesk-local:")
    assert [r for r in lab.reports_since(mark) if r["event"] == "early"] == []
    # Try again brings the page back.
    press(lab.win, "Tab", "Return")
    lab.wait_alive(since=mark)
    assert desktop.opened() == []


def test_a_killed_network_process_changes_nothing_visible(lab, store):
    mark = lab.mark()
    kill_engine_process(lab.shell, "WebKitNetworkPr")
    assert lab.stays(mark)
    wait_until(lambda: shows_background(lab.win, LAB_BACKGROUND), what="the page painted")
    assert crash_lines(lab.shell) == []
