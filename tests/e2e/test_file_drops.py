"""Files dragged from another program and dropped on the window: a page's drop zone gets the
file; anywhere else the engine would navigate to it, and the shell neither shows the file in
place of the app nor hands it to another program, and says so once."""

import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import EXTERNAL_HOST, PORT, xdotool
from desktop_tools import geometry, run, wait_until
from lab import Lab

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
DRAG_SOURCE = Path(__file__).resolve().parent / "drag_source.py"

DROP_ZONE = """
document.addEventListener('dragover', function (e) { e.preventDefault(); });
document.addEventListener('drop', function (e) {
  e.preventDefault();
  __report({event: 'dropped', types: Array.from(e.dataTransfer.types)});
});
"""


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


@pytest.fixture
def dropped(desktop):
    path = desktop.root / "dropped.html"
    path.write_text("<!doctype html><title>dropped</title><p>a file from the user's disk</p>")
    return path


def drag_onto(win, uri):
    """Drags `uri` from a window of another program onto the middle of `win`, as a user would
    with the mouse (XDND between two X clients)."""
    source = subprocess.Popen([sys.executable, str(DRAG_SOURCE), uri], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        drag = xdotool("search", "--sync", "--onlyvisible", "--name", "^tesk-drag-source$").split()[0]
        sx, sy, sw, sh = geometry(drag)
        tx, ty, tw, th = geometry(win)
        run("xdotool", "mousemove", str(sx + sw // 2), str(sy + sh // 2))
        time.sleep(0.2)
        run("xdotool", "mousedown", "1")
        # Past the toolkit's drag threshold, then across to the window in steps, so that each
        # side sees the pointer move as it would under a hand.
        for nudge in range(1, 5):
            run("xdotool", "mousemove", str(sx + sw // 2 + 4 * nudge), str(sy + sh // 2))
            time.sleep(0.05)
        for step in range(1, 21):
            x = sx + sw // 2 + (tx + tw // 2 - sx - sw // 2) * step // 20
            y = sy + sh // 2 + (ty + th // 2 - sy - sh // 2) * step // 20
            run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.05)
        for nudge in (1, -1, 0):
            run("xdotool", "mousemove", str(tx + tw // 2 + 3 * nudge), str(ty + th // 2))
            time.sleep(0.1)
        run("xdotool", "mouseup", "1")
    finally:
        time.sleep(0.5)  # the drop's data transfer runs between the two programs
        source.terminate()
        source.wait(timeout=10)


def drop_until(win, uri, happened):
    """Drags until the drop shows its effect: a synthesized drag is sometimes lost between
    the two programs before it starts (no drop at all), never half done."""
    for _ in range(3):
        drag_onto(win, uri)
        try:
            wait_until(happened, timeout=5.0, what="the drop")
            return
        except AssertionError:
            continue
    raise AssertionError("three drags in a row never dropped")


def test_a_page_drop_zone_receives_the_dropped_file(lab, store, dropped):
    lab.js(DROP_ZONE)
    mark = lab.mark()
    drop_until(lab.win, dropped.as_uri(), lambda: store.reports_of("dropped"))
    report = store.reports_of("dropped")[-1]
    assert "text/uri-list" in report["types"], report
    assert lab.stays(mark)
    assert [l for l in lab.shell.stderr().splitlines() if l.startswith("[tesk] ")] == []


def test_a_file_dropped_elsewhere_is_neither_shown_nor_handed_off(lab, store, desktop, dropped):
    mark = lab.mark()
    lines = lambda: [l for l in lab.shell.stderr().splitlines() if l.startswith("[tesk] ")]
    drop_until(lab.win, dropped.as_uri(), lambda: [l for l in lines() if dropped.as_uri() in l])
    assert lab.stays(mark)
    # A link handed off after the drop: once it is recorded, so would the file have been.
    lab.point_link_to(f"{EXTERNAL}/after-drop")
    lab.click()
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/after-drop"]
    assert [l for l in lines() if dropped.as_uri() in l] == [
        f"[tesk] did not open {dropped.as_uri()}: local files are neither shown in the window nor handed to another "
        "program"]
