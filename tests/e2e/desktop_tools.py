"""Looking at and acting on the X desktop the way a person would: window geometry, state,
focus, screenshots, clicks and keys."""

import os
import re
import subprocess
import time
from pathlib import Path


def run(*args, check=True):
    out = subprocess.run(list(args), capture_output=True, text=True, timeout=15)
    if check and out.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed: {out.stderr}")
    return out.stdout


def geometry(win):
    """(x, y, width, height) of the window's client area on the screen."""
    info = run("xwininfo", "-id", win)
    value = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))  # noqa: E731
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def keep_screenshot(win, name):
    """With TESK_E2E_SCREENS set, the window as it shows now, as NAME.png in that folder."""
    folder = os.environ.get("TESK_E2E_SCREENS")
    if folder:
        x, y, w, h = geometry(win)
        Path(folder).mkdir(parents=True, exist_ok=True)
        run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", str(Path(folder) / f"{name}.png"))


def net_wm_state(win):
    return run("xprop", "-id", win, "_NET_WM_STATE", check=False)


def is_minimized(win):
    return "_NET_WM_STATE_HIDDEN" in net_wm_state(win)


def active_window():
    return run("xdotool", "getactivewindow", check=False).strip()


def activate(win):
    run("xdotool", "windowactivate", "--sync", win)


def wait_until(predicate, timeout=10.0, what="condition"):
    """Polls until predicate() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def pixel(x, y):
    """The colour on screen at (x, y) as an (r, g, b) tuple."""
    out = run("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
    match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in match.groups())


def user_times(win):
    """The _NET_WM_USER_TIME values (the time of the user's last action) the window carries, on
    itself and on its user-time window: GTK writes one or the other."""
    holder = re.search(r"window id # (0x[0-9a-fA-F]+)", run("xprop", "-id", win, "_NET_WM_USER_TIME_WINDOW", check=False))
    found = set()
    for w in (win, holder.group(1)) if holder else (win,):
        value = re.search(r"= (\d+)", run("xprop", "-id", w, "_NET_WM_USER_TIME", check=False))
        if value:
            found.add(int(value.group(1)))
    return found


SERVER_TIME = """
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk
window = Gtk.Window()
window.realize()
print(GdkX11.x11_get_server_time(window.get_window()))
"""


def server_time():
    """The X server's time now, as a launching program stamps the startup id of a launch the
    user asked for just now."""
    return int(run("/usr/bin/python3", "-c", SERVER_TIME).strip())


def click(win, x, y, modifiers=()):
    """A real pointer click at (x, y) inside the window's client area."""
    activate(win)
    wx, wy, _, _ = geometry(win)
    # (No --sync: it waits for the pointer to move and hangs when it already is there.)
    run("xdotool", "mousemove", str(wx + x), str(wy + y))
    time.sleep(0.1)
    for key in modifiers:
        run("xdotool", "keydown", key)
    run("xdotool", "click", "1")
    for key in modifiers:
        run("xdotool", "keyup", key)


def close_with_keyboard(win):
    """Alt+F4: Openbox's binding for closing the active window, as a user would."""
    activate(win)
    run("xdotool", "key", "--clearmodifiers", "alt+F4")
