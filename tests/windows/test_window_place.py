"""The real tesk.exe (over the WebView2 stand-in) opens its window where it last closed,
maximized if it was, and at the default size, centred, when the saved place is off every
monitor or cannot be read."""

import os
import pathlib
import shutil
import sys

import pytest

from conftest import wait_for

sys.path.append(str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from window_place_cases import DEFAULT_PLACE_FILES  # noqa: E402

WINDOW = "TeskWindow"
SCREEN_W, SCREEN_H = 1920, 1080


class Program:
    def __init__(self, wine, folder):
        self.wine = wine
        self.folder = folder
        roaming = wine.run("cmd", "/c", "echo %APPDATA%").stdout.strip().replace("\\", "/")
        self.place_file = (pathlib.Path(wine.env["WINEPREFIX"]) / "drive_c" / roaming.split(":/", 1)[1]
                           / "com.halvane.desktop" / "window-main.place")

    def start(self):
        """Runs tesk.exe until its window is up; returns its standard error's path."""
        stderr_path = self.folder / "tesk.stderr"
        with open(stderr_path, "wb") as stderr:
            self.process = self.wine.start(self.folder / "tesk.exe", stderr=stderr)
        wait_for(lambda: self.place() is not None, "the window")
        return stderr_path

    def place(self):
        result = self.wine.driver("place", WINDOW)
        if result.returncode != 0 or not result.stdout.strip():
            return None
        x, y, w, h, state = result.stdout.split()
        return int(x), int(y), int(w), int(h), state

    def close(self):
        assert self.wine.driver("close-window", WINDOW).returncode == 0
        assert self.process.wait(timeout=60) == 0


@pytest.fixture(scope="module")
def program(wine):
    folder = wine.work / "window-place"
    folder.mkdir()
    for dll in [*wine.bin.glob("icu*.dll"), pathlib.Path(os.environ["TESK_WV2_STANDIN_DIR"]) / "WebView2Loader.dll"]:
        shutil.copy(dll, folder)
    shutil.copy(wine.bin / "tesk.exe", folder)
    return Program(wine, folder)


@pytest.fixture
def fresh(program):
    program.place_file.unlink(missing_ok=True)
    yield program
    if program.process.poll() is None:
        program.process.kill()
        program.process.wait()


def assert_default(place):
    x, y, w, h, state = place
    assert (w, h, state) == (1440, 900, "restored")
    assert abs(x + w // 2 - SCREEN_W // 2) <= 20
    assert abs(y + h // 2 - SCREEN_H // 2) <= 40


def test_a_moved_and_resized_window_opens_there_again(fresh):
    fresh.start()
    assert_default(fresh.place())
    assert fresh.wine.driver("move", WINDOW, "150", "90", "1200", "760").returncode == 0
    wait_for(lambda: fresh.place()[:4] == (150, 90, 1200, 760), "the move")
    fresh.close()
    assert fresh.place_file.exists()

    stderr = fresh.start()
    wait_for(lambda: fresh.place() == (150, 90, 1200, 760, "restored"), "the window where it was")
    # Nothing said about the saved place (this build has no update key, which it says once).
    lines = [l for l in stderr.read_text(errors="replace").splitlines() if l.startswith("[tesk]")]
    assert lines in ([], ["[tesk] update check off: this build has no update key"]), lines


def test_a_maximized_window_opens_maximized(fresh):
    fresh.start()
    fresh.wine.driver("maximize", WINDOW)
    wait_for(lambda: fresh.place()[4] == "maximized", "maximizing")
    fresh.close()

    fresh.start()
    wait_for(lambda: fresh.place()[4] == "maximized", "the window maximized again")


@pytest.mark.parametrize("contents, reported", DEFAULT_PLACE_FILES)
def test_a_place_that_does_not_fit_or_cannot_be_read_gives_the_default(fresh, contents, reported):
    fresh.place_file.parent.mkdir(parents=True, exist_ok=True)
    fresh.place_file.write_bytes(contents.encode("latin-1"))
    stderr = fresh.start()
    assert_default(fresh.place())
    lines = [l for l in stderr.read_text(errors="replace").splitlines() if "window place" in l]
    assert len(lines) == (1 if reported else 0), lines
    assert all(line.startswith("[tesk] ") for line in lines)
