"""The real tesk.exe over a scripted stand-in for the WebView2 runtime (webview2_standin/):
the stand-in records every call the backend makes and raises the engine's events when the
test's command file says so."""

import itertools
import re
import stat

import pytest

from conftest import standin_folder, wait_for

START_PAGE = "https://www.tesk.app/auth"
OFFLINE_PAGE = "https://tesk.localhost/"
SERVICE_ORIGIN = "https://www.tesk.app/"
CANCELED = 14  # COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
CANNOT_CONNECT = 12


class Engine:
    def __init__(self, wine, folder):
        self.wine = wine
        self.log = folder / "webview2.log"
        self.commands = folder / "commands.txt"
        self.opened = folder / "opened.txt"
        self.marks = itertools.count()

    def lines(self):
        return self.log.read_text(errors="replace").splitlines() if self.log.exists() else []

    def send(self, *commands):
        with open(self.commands, "a") as f:
            f.write("".join(c + "\n" for c in commands))

    def run(self, *commands):
        """Sends the commands, then a barrier; returns the log lines from the first command on,
        once the engine has run everything they started."""
        start = len(self.lines())
        mark = f"mark {next(self.marks)}"
        self.send(*commands, mark)
        wait_for(lambda: f"command {mark}" in self.lines(), mark)
        return self.lines()[start:]

    def wait_line(self, pattern, start=0):
        regex = re.compile(pattern)
        return wait_for(lambda: next((l for l in self.lines()[start:] if regex.fullmatch(l)), None), pattern)

    def handed_off(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []


def frame(wine):
    """The main window's frame: (caption or frameless, DPI awareness, its rectangle)."""
    shown = wait_for(lambda: (r := wine.driver("frame", "TeskWindow")).returncode == 0 and r.stdout.split(),
                     "the main window")
    return shown[0], int(shown[1]), tuple(int(v) for v in shown[2:])


def navigation_id(lines, uri, redirected=0):
    for line in lines:
        m = re.fullmatch(rf"NavigationStarting (\d+) user=\d redirected={redirected} {re.escape(uri)}", line)
        if m:
            return m.group(1)
    pytest.fail(f"no NavigationStarting for {uri} in {lines}")


@pytest.fixture(scope="module")
def engine(wine):
    folder = standin_folder(wine, "webview2")
    e = Engine(wine, folder)
    # Wine opens web URLs with winebrowser, which runs the browsers named here: a recorder.
    recorder = folder / "record-url.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{e.opened}"\n')
    recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR)
    wine.run("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", str(recorder), "/f")
    e.commands.touch()
    env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(e.log), TESK_WV2_COMMANDS=wine.windows_path(e.commands))
    process = wine.start(folder / "tesk.exe", env=env)
    e.wait_line(rf"NavigationCompleted \d+ success=1 status=\d+ http=200")
    yield e
    process.kill()
    process.wait()


def test_start_page_loads_after_the_desktop_marker_is_added(engine):
    lines = engine.lines()
    assert lines[0] == "GetAvailableCoreWebView2BrowserVersionString"
    first_navigation = lines.index(f"Navigate {START_PAGE}")
    assert any("AddScriptToExecuteOnDocumentCreated" in l and "__TESK_DESKTOP__" in l
               for l in lines[:first_navigation])
    start = navigation_id(lines, START_PAGE)
    assert f"DocumentCreated {start} scripts=1" in lines
    assert f"NavigationCompleted {start} success=1 status=0 http=200" in lines
    assert not [l for l in lines if l.startswith(("unimplemented", "bad command"))]


@pytest.mark.parametrize("line", [
    "Settings.put_IsBuiltInErrorPageEnabled 0",  # a failed load shows the offline page, not the engine's
    "Profile.put_PreferredColorScheme 2",  # DARK, as the window's theme
    "add_DownloadStarting",  # the shell decides downloads, not the engine
])
def test_set_up_before_the_first_navigation(engine, line):
    lines = engine.lines()
    assert line in lines[:lines.index(f"Navigate {START_PAGE}")]


@pytest.mark.parametrize("uri", ["https://example.org/report.pdf", "https://www.tesk.app/account/export.csv"])
def test_download_without_the_users_gesture_is_cancelled_with_no_engine_panel(engine, uri):
    lines = engine.run(f"download {uri}")
    assert lines[lines.index(f"DownloadStarting {uri}") + 1:][:2] == ["DownloadStarting.put_Cancel 1",
                                                                        f"DownloadCancelled {uri}"]


@pytest.mark.parametrize("commands, target, redirected, handed_off", [
    (["navigate-user https://www.tesk.app/news"], "https://www.tesk.app/news", 0, None),
    (["navigate-user https://example.org/page"], "https://example.org/page", 0, "https://example.org/page"),
    (["redirect https://www.tesk.app/dashboard https://example.org/away", "navigate-user https://www.tesk.app/dashboard"],
     "https://example.org/away", 1, "https://example.org/away"),
], ids=["in-app", "other-site", "redirected-away"])
def test_user_navigation(engine, commands, target, redirected, handed_off):
    lines = engine.run(*commands)
    nav = navigation_id(lines, target, redirected)
    if handed_off is None:
        assert f"NavigationStarting.put_Cancel {nav} 1" not in lines
        assert f"NavigationCompleted {nav} success=1 status=0 http=200" in lines
    else:
        assert f"NavigationStarting.put_Cancel {nav} 1" in lines
        assert f"NavigationCompleted {nav} success=0 status={CANCELED} http=0" in lines
        wait_for(lambda: handed_off in engine.handed_off(), f"{handed_off} in the default browser")


def test_new_window_is_handled_without_a_window_and_handed_off(engine):
    lines = engine.run("new-window https://example.net/popup")
    assert "NewWindowRequested.put_Handled 1" in lines
    assert "PopupWindowOpened https://example.net/popup" not in lines
    wait_for(lambda: "https://example.net/popup" in engine.handed_off(), "the pop-up's URL in the default browser")


def test_failed_load_shows_the_offline_page_and_try_again_returns(engine):
    page = "https://www.tesk.app/watchlist"
    start = len(engine.lines())
    engine.send(f"fail {page} network", f"navigate-user {page}")
    engine.wait_line(rf"WebResourceRequested {re.escape(OFFLINE_PAGE)} 200", start)
    offline = engine.wait_line(rf"NavigationCompleted \d+ success=1 status=0 http=200", start)
    lines = engine.lines()[start:]
    failed = navigation_id(lines, page)
    assert f"NavigationCompleted {failed} success=0 status={CANNOT_CONNECT} http=0" in lines
    assert not [l for l in lines if l.startswith("ErrorPage")]
    assert lines.index(f"Navigate {OFFLINE_PAGE}") < lines.index(offline)

    # The offline page's button leads to the service origin: the failed page loads instead.
    lines = engine.run(f"succeed {page}", f"navigate-user {SERVICE_ORIGIN}")
    retry = navigation_id(lines, SERVICE_ORIGIN)
    at = lines.index(f"NavigationStarting {retry} user=1 redirected=0 {SERVICE_ORIGIN}")
    assert lines[at + 1:at + 3] == [f"Navigate {page}", f"NavigationStarting.put_Cancel {retry} 1"]
    returned = engine.wait_line(rf"NavigationStarting (\d+) user=0 redirected=0 {re.escape(page)}",
                                len(engine.lines()) - len(lines) + at)
    engine.wait_line(rf"NavigationCompleted {returned.split()[1]} success=1 status=0 http=200")


@pytest.mark.parametrize("failure, kind, reloads", [
    ("render-exited", 1, True),
    ("render-unresponsive", 2, False),  # a busy page is given time: one report is no crash
    ("frame-render-exited", 3, False),  # the frame shows as failed; the top document stays
    ("utility-exited", 4, False),  # the engine starts these again itself
    ("gpu-exited", 6, False),
])
def test_process_failure(engine, failure, kind, reloads):
    lines = engine.run(f"process-failed {failure}")
    at = lines.index(f"ProcessFailed {kind}")
    if reloads:
        assert lines[at + 1].startswith("Reload https://www.tesk.app/")
    else:
        assert not [l for l in lines if l.startswith(("Reload", "Navigate", "Controller.Close"))], lines


def test_browser_process_exit_recreates_the_web_view_on_the_page_it_showed(engine):
    page = "https://www.tesk.app/news/recreated"
    engine.run(f"navigate-user {page}")
    start = len(engine.lines())
    engine.send("process-failed browser-exited")
    engine.wait_line(rf"Navigate {re.escape(page)}", start)
    loaded = engine.wait_line(rf"NavigationStarting (\d+) user=0 redirected=0 {re.escape(page)}", start)
    engine.wait_line(rf"NavigationCompleted {loaded.split()[1]} success=1 status=0 http=200", start)
    lines = engine.lines()[start:]
    order = [lines.index(l) for l in ["ProcessFailed 0", "Controller.Close", "CreateCoreWebView2Controller",
                                      "Settings.put_IsBuiltInErrorPageEnabled 0", "add_NavigationStarting",
                                      f"Navigate {page}"]]
    assert order == sorted(order), lines
    assert any(l.startswith("CreateCoreWebView2EnvironmentWithOptions") for l in lines[order[1]:order[2]])
    assert any("AddScriptToExecuteOnDocumentCreated" in l and "__TESK_DESKTOP__" in l
               for l in lines[order[2]:order[5]])
    assert not [l for l in lines if l.endswith("on a closed web view")], lines


def test_full_screen_element_fills_the_monitor_then_the_window_comes_back(engine):
    style, awareness, before = frame(engine.wine)
    assert (style, awareness) == ("caption", 2)  # per-monitor DPI aware
    engine.run("full-screen on")
    assert frame(engine.wine) == ("frameless", 2, (0, 0, 1920, 1080))  # the Xvfb screen
    engine.run("full-screen off")
    assert frame(engine.wine) == ("caption", 2, before)


def test_a_new_monitor_scale_takes_the_rectangle_windows_suggests(engine):
    _, _, before = frame(engine.wine)
    suggested = (before[0] + 10, before[1] + 10, before[0] + 10 + 1300, before[1] + 10 + 900)
    try:
        assert engine.wine.driver("dpi-changed", "TeskWindow", "144", *map(str, suggested)).returncode == 0
        assert frame(engine.wine)[2] == suggested
    finally:
        engine.wine.driver("dpi-changed", "TeskWindow", "96", *map(str, before))
