"""The Win32 backend's facilities, window and tray, driven end to end under Wine through a
program that puts a plain child window where the web view would be."""

import os
import stat

import pytest

from conftest import wait_for


class Harness:
    def __init__(self, wine):
        self.wine = wine
        self.log = wine.work / "harness.log"
        self.opened = wine.work / "opened.txt"

    def lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def wait_line(self, line):
        wait_for(lambda: line in self.lines(), repr(line))
        return self.lines()

    def window(self):
        return self.wine.driver("window", "TeskWindow").stdout.strip()


@pytest.fixture(scope="module")
def harness(wine):
    h = Harness(wine)
    # Wine opens web URLs with winebrowser, which runs the browsers named here: a recorder.
    recorder = wine.work / "record-url.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{h.opened}"\n')
    recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR)
    wine.run("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", str(recorder), "/f")
    env = dict(wine.env, TESK_TEST_LOG=wine.windows_path(h.log), TESK_TEST_OPEN_URL="https://example.com/path?q=1&r=2")
    h.process = wine.start(wine.bin / "tesk-wine-test.exe", "tesk://open?path=/news", env=env)
    h.env = env
    h.wait_line("ready")
    yield h
    if h.process.poll() is None:
        h.process.kill()
        h.process.wait()


def test_cold_start_keeps_the_link_and_builds_window_and_tray(harness):
    lines = harness.lines()
    assert lines[0] == "navigate https://www.tesk.app/auth"
    assert "startup-link tesk://open?path=/news" in lines
    assert "tray built" in lines
    assert "focused" in lines  # the window's activation reached the window-event handler
    assert harness.window() == "visible normal"


def test_browser_opener_reaches_the_default_handler(harness):
    assert "asked to open https://example.com/path?q=1&r=2" in harness.lines()
    wait_for(lambda: harness.opened.exists() and harness.opened.read_text().strip(), "the recorded URL")
    assert harness.opened.read_text().splitlines() == ["https://example.com/path?q=1&r=2"]
    assert not any(line.startswith("open failed") for line in harness.lines())


@pytest.mark.parametrize("args, link", [
    (["TESK://open?path=/watchlist"], "tesk://open?path=/watchlist"),
    (["tesk://open?path=/alerts", "extra"], None),
    ([], None),
])
def test_second_launch_hands_off_and_exits_zero(harness, args, link):
    before = len(harness.lines())
    second = harness.wine.run(harness.wine.bin / "tesk-wine-test.exe", *args, env=harness.env)
    assert second.returncode == 0
    # The hand-off was handled before the second copy ended: its link first, then the callback.
    new = harness.lines()[before:]
    hand_off = [line for line in new if line.startswith(("open-url", "second-launch"))]
    expected = ([f"open-url {link}"] if link else []) + [
        "second-launch " + " ".join(args) + f" cwd={harness.wine.windows_path(harness.wine.work)}"
        if args else f"second-launch cwd={harness.wine.windows_path(harness.wine.work)}"]
    assert hand_off == expected
    if link:
        harness.wait_line(f"navigate {link}")
    assert harness.window() == "visible normal"


def test_tray_left_click_opens_no_menu(harness):
    assert harness.wine.driver("tray-click").stdout.strip() == "no menu"


def test_tray_show_restores_a_minimized_window(harness):
    assert harness.wine.driver("minimize", "TeskWindow").returncode == 0
    wait_for(lambda: harness.window() == "visible iconic", "the minimized window")
    assert harness.wine.driver("tray-menu", "1").returncode == 0
    harness.wait_line("menu show")
    wait_for(lambda: harness.window() == "visible normal", "the restored window")


def test_tray_quit_ends_the_process_with_zero(harness):
    assert harness.wine.driver("tray-menu", "2").returncode == 0
    harness.wait_line("menu quit")
    assert harness.process.wait(timeout=120) == 0
