"""The window opens where it was when it last closed, maximized if it was, and at the
default size, centred, when the saved place is gone, off every monitor, or damaged."""

import pytest

from desktop_tools import close_with_keyboard, geometry, net_wm_state, run, wait_until
from window_place_cases import DEFAULT_PLACE_FILES

SCREEN_W, SCREEN_H = 1920, 1080


def place_file(desktop):
    return desktop.config / "com.halvane.desktop" / "window-main.place"


def close(shell, win):
    close_with_keyboard(win)
    assert shell.wait() == 0


def assert_default(win):
    x, y, w, h = geometry(win)
    assert (w, h) == (1440, 900)
    assert abs(x + w // 2 - SCREEN_W // 2) <= 2
    assert abs(y + h // 2 - SCREEN_H // 2) <= 20


def test_a_moved_and_resized_window_opens_there_again(service, launch, desktop):
    shell = launch()
    win = shell.window()
    assert_default(win)
    run("xdotool", "windowsize", "--sync", win, "1200", "760", check=False)
    run("xdotool", "windowmove", "--sync", win, "150", "90", check=False)
    wait_until(lambda: geometry(win)[2:] == (1200, 760), what="the resize")
    before = geometry(win)
    close(shell, win)
    assert place_file(desktop).exists()

    again = launch()
    win = again.window()
    wait_until(lambda: geometry(win) == before, what=f"the window at {before}, not {geometry(win)}")
    assert "[tesk]" not in again.stderr()


def test_a_maximized_window_opens_maximized(service, launch, desktop):
    shell = launch()
    win = shell.window()
    x, y, w, _ = geometry(win)
    run("xdotool", "mousemove", str(x + w // 2), str(y - 8))  # the title bar, above the client area
    run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_until(lambda: "MAXIMIZED_VERT" in net_wm_state(win), what="maximizing")
    close(shell, win)

    win = launch().window()
    wait_until(lambda: "MAXIMIZED_VERT" in net_wm_state(win) and "MAXIMIZED_HORZ" in net_wm_state(win),
               what="the window maximized again")


@pytest.mark.parametrize("contents, reported", DEFAULT_PLACE_FILES)
def test_a_place_that_does_not_fit_or_cannot_be_read_gives_the_default(service, launch, desktop, contents, reported):
    place_file(desktop).parent.mkdir(parents=True)
    place_file(desktop).write_bytes(contents.encode("latin-1"))
    shell = launch()
    win = shell.window()
    assert_default(win)
    lines = [line for line in shell.stderr().splitlines() if "window place" in line]
    assert len(lines) == (1 if reported else 0), shell.stderr()
    assert all(line.startswith("[tesk] ") for line in lines)
