"""The real tesk.exe over a scripted stand-in for the WebView2 runtime (webview2_standin/):
the stand-in records every call the backend makes and raises the engine's events when the
test's command file says so."""

import itertools
import os
import pathlib
import re
import shutil
import stat

import pytest

from conftest import wait_for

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
        self.stderr = folder / "stderr.txt"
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

    def tesk_lines(self):
        """The program's diagnostic lines so far."""
        text = self.stderr.read_text(errors="replace") if self.stderr.exists() else ""
        return [line for line in text.splitlines() if line.startswith("[tesk] ")]


def navigation_id(lines, uri, redirected=0):
    for line in lines:
        m = re.fullmatch(rf"NavigationStarting (\d+) user=\d redirected={redirected} {re.escape(uri)}", line)
        if m:
            return m.group(1)
    pytest.fail(f"no NavigationStarting for {uri} in {lines}")


@pytest.fixture(scope="module")
def engine(wine, request):
    # A program of its own for each test module that uses this fixture.
    folder = wine.work / f"webview2-{request.module.__name__}"
    folder.mkdir()
    for dll in [*wine.bin.glob("icu*.dll"), pathlib.Path(os.environ["TESK_WV2_STANDIN_DIR"]) / "WebView2Loader.dll"]:
        shutil.copy(dll, folder)
    shutil.copy(wine.bin / "tesk.exe", folder)
    e = Engine(wine, folder)
    # Wine opens web URLs with winebrowser, which runs the browsers named here: a recorder.
    recorder = folder / "record-url.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{e.opened}"\n')
    recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR)
    for handlers in ("Browsers", "Mailers"):
        wine.run("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", handlers, "/d", str(recorder), "/f")
    e.commands.touch()
    env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(e.log), TESK_WV2_COMMANDS=wine.windows_path(e.commands))
    with open(e.stderr, "wb") as stderr:
        process = wine.start(folder / "tesk.exe", env=env, stderr=stderr)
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
    assert f"DocumentCreated {start} scripts=2" in lines  # the shell's own script and the marker
    assert f"NavigationCompleted {start} success=1 status=0 http=200" in lines
    assert not [l for l in lines if l.startswith(("unimplemented", "bad command"))]


@pytest.mark.parametrize("line", [
    "Settings.put_IsBuiltInErrorPageEnabled 0",  # a failed load shows the offline page, not the engine's
    "Profile.put_PreferredColorScheme 2",  # DARK, as the window's theme
    "add_DownloadStarting",  # the shell decides downloads, not the engine
    "add_WebMessageReceived",  # the page bridge and the activation reports listen
    "Settings.put_IsWebMessageEnabled 1",
    "add_LaunchingExternalUriScheme",  # no "open external app?" prompt of the engine's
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


def test_render_process_failure_reloads_the_page(engine):
    lines = engine.run("process-failed render-exited")
    at = lines.index("ProcessFailed 1")  # RENDER_PROCESS_EXITED
    assert lines[at + 1].startswith("Reload https://www.tesk.app/")
