"""The window's own context menu, read as shown (the end-to-end build writes each popup
menu's items to standard error): the items fit what was right-clicked, on the top document
and in frames alike, and each does what it says."""

import struct
import time
import zlib
from pathlib import Path

import pytest

from conftest import EXTERNAL_HOST, PORT
from context_menu_cases import MENUS
from desktop_tools import activate, geometry, run
from lab import Lab
from server import page

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"


def png(width=40, height=40):
    row = b"\x00" + b"\x30\x60\x90" * width
    raw = zlib.compress(row * height)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data  # noqa: E731
                                + struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def box(html, left, top, width=300, height=120):
    return (f"<div style='position:fixed;left:{left}px;top:{top}px;width:{width}px;height:{height}px;z-index:10;"
            f"background:#334455'>{html}</div>")


LAYOUT = "".join([
    box("<a id='inapp' href='/watchlist' style='display:block;height:100%'>watchlist</a>", 0, 0),
    box(f"<a id='outside' href='{EXTERNAL}/story?a=1' style='display:block;height:100%'>story</a>", 320, 0),
    box("<img id='chart' src='/tools/chart.png' style='width:100%;height:100%'>", 640, 0),
    box("<p id='words' style='margin:0;font-size:40px'>some words to copy</p>", 0, 140),
    box("<input id='field' style='width:100%;height:100%;font-size:30px'>", 320, 140),
    box("", 640, 140),  # nothing but the page
    box(f"<iframe src='{EXTERNAL}/embed' style='width:100%;height:100%;border:0'></iframe>", 0, 280),
])
SPOTS = {"inapp": (150, 60), "outside": (470, 60), "image": (790, 60), "words": (100, 165), "field": (470, 200),
         "plain": (790, 200), "frame link": (150, 340)}


class Menus:
    """The popup menus the shell has shown, from its standard error."""

    def __init__(self, shell):
        self.shell = shell

    def shown(self):
        return [line.removeprefix("[e2e] menu: ").split("|") for line in self.shell.stderr().splitlines()
                if line.startswith("[e2e] menu: ")]

    def right_click(self, win, spot):
        count = len(self.shown())
        activate(win)
        wx, wy, _, _ = geometry(win)
        x, y = SPOTS[spot]
        run("xdotool", "mousemove", str(wx + x), str(wy + y))
        time.sleep(0.1)
        run("xdotool", "click", "3")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            menus = self.shown()
            if len(menus) > count:
                return menus[-1]
            time.sleep(0.05)
        raise AssertionError(f"no menu after a right-click on {spot}: {self.shell.stderr()}")

    def choose(self, menu, item):
        """Picks an item with the keyboard, as a person would."""
        steps = [i for i in menu if i != "-"].index(item) + 1
        run("xdotool", "key", *(["Down"] * steps), "Return")

    def close(self):
        run("xdotool", "key", "Escape")


@pytest.fixture
def lab(service, external, store, launch, desktop):
    service.routes["/tools/chart.png"] = (200, {"Content-Type": "image/png"}, png())
    service.html("/watchlist", page(title="Watchlist"))
    external.html("/story", page(title="Story"))
    external.html("/embed", page(title="Frame", body=f"<a href='{EXTERNAL}/story?b=2' style='position:fixed;"
                                 "top:0;left:0;right:0;bottom:0;display:block'>frame link</a>"))
    lab = Lab(service, store, launch())
    lab.js(f"document.body.insertAdjacentHTML('beforeend', {LAYOUT!r});"
           "getSelection().selectAllChildren(document.getElementById('words'))")
    store.wait_for(lambda: store.reports_of("load", "/embed"), what="the frame")
    lab.menus = Menus(lab.shell)
    return lab


def test_each_target_gets_only_its_own_items(lab):
    expected = {"inapp": MENUS["link"], "outside": MENUS["link"], "image": MENUS["image"], "plain": MENUS["page"],
                "frame link": MENUS["link"]}
    for spot, items in expected.items():
        assert lab.menus.right_click(lab.win, spot) == items, spot
        lab.menus.close()
    # The selection is kept by a right-click on it.
    lab.js("getSelection().selectAllChildren(document.getElementById('words'))")
    assert lab.menus.right_click(lab.win, "words") == MENUS["selection"]
    lab.menus.close()
    field = lab.menus.right_click(lab.win, "field")
    lab.menus.close()
    assert field[-2:] == ["-", "Reload"]
    assert {"Paste", "Select All"} <= {i.replace("_", "") for i in field}
    shown = {i.replace("_", "") for menu in lab.menus.shown() for i in menu}
    for engine_item in ("Back", "Forward", "Stop", "Open Link in New Window", "Download Linked File",
                        "Save Image As", "Inspect Element", "Open Image in New Window"):
        assert engine_item not in shown


def test_open_link_in_browser_hands_off_an_outside_link_and_opens_an_app_link_here(lab, store, desktop):
    mark = lab.mark()
    menu = lab.menus.right_click(lab.win, "outside")
    lab.menus.choose(menu, "Open Link in Browser")
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/story?a=1"]
    assert lab.stays(mark)

    menu = lab.menus.right_click(lab.win, "inapp")
    lab.menus.choose(menu, "Open Link in Browser")
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), what="the app page in the window")
    assert desktop.opened() == [f"{EXTERNAL}/story?a=1"]


def test_save_image_as_saves_once_under_a_free_name(lab, desktop):
    downloads = desktop.home / "Downloads"
    downloads.mkdir()
    (downloads / "chart.png").write_bytes(b"the user's own chart")
    menu = lab.menus.right_click(lab.win, "image")
    lab.menus.choose(menu, "Save Image As\u2026")
    deadline = time.monotonic() + 15
    saved = f"[tesk] saved a download to {downloads}/chart (1).png"
    while saved not in lab.shell.stderr():
        assert time.monotonic() < deadline, lab.shell.stderr()
        time.sleep(0.1)
    assert (downloads / "chart (1).png").read_bytes() == png()
    assert (downloads / "chart.png").read_bytes() == b"the user's own chart"
    assert sorted(p.name for p in Path(downloads).iterdir()) == ["chart (1).png", "chart.png"]
    assert lab.shell.stderr().count("[tesk] saved a download") == 1
