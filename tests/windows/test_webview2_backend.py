"""The real tesk.exe over a scripted stand-in for the WebView2 runtime (webview2_standin/):
the stand-in records every call the backend makes and raises the engine's events when the
test's command file says so."""

import collections
import itertools
import pathlib
import re
import stat
import sys

import pytest

from conftest import standin_folder, wait_for

sys.path.append(str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from context_menu_cases import MENUS  # noqa: E402
from key_cases import HISTORY_KEYS, RELOAD_KEYS  # noqa: E402
from permission_cases import FRAME_DENIED  # noqa: E402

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
        self.stderr = folder / "tesk.stderr"
        self.marks = itertools.count()

    def lines(self):
        return self.log.read_text(encoding="utf-8", errors="replace").splitlines() if self.log.exists() else []

    def send(self, *commands):
        with open(self.commands, "a", encoding="utf-8") as f:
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

    def fail_to_offline_page(self, page):
        """The user goes to `page`, which cannot load; returns the log from there on, once the
        offline page stands in for it."""
        start = len(self.lines())
        self.send(f"fail {page} network", f"navigate-user {page}")
        self.wait_line(rf"WebResourceRequested {re.escape(OFFLINE_PAGE)} 200", start)
        self.wait_line(r"NavigationCompleted \d+ success=1 status=0 http=200", start)
        return self.lines()[start:]

    def handed_off(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def diagnostics(self):
        """The program's diagnostic lines so far."""
        text = self.stderr.read_text(errors="replace") if self.stderr.exists() else ""
        return [line for line in text.splitlines() if line.startswith("[tesk] ")]


def frame(wine):
    """The main window's frame: (caption or frameless, DPI awareness, its rectangle)."""
    shown = wait_for(lambda: (r := wine.driver("frame", "TeskWindow")).returncode == 0 and r.stdout.split(),
                     "the main window")
    return shown[0], int(shown[1]), tuple(int(v) for v in shown[2:])


def set_up(lines):
    """What a web view was given before its first navigation: settings, handlers, scripts."""
    return collections.Counter(l for l in lines if l.startswith(
        ("add_", "Controller.add_", "Controller.put_AllowExternalDrop", "Settings.put_", "Profile.put_",
         "AddScriptToExecuteOnDocumentCreated")))


def navigation_id(lines, uri, redirected=0):
    for line in lines:
        m = re.fullmatch(rf"NavigationStarting (\d+) user=\d redirected={redirected} {re.escape(uri)}", line)
        if m:
            return m.group(1)
    pytest.fail(f"no NavigationStarting for {uri} in {lines}")


@pytest.fixture(scope="module")
def engine(wine, request):
    # A program of its own for each test module that uses this fixture.
    folder = standin_folder(wine, f"webview2-{request.module.__name__}")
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
    "Settings.put_IsZoomControlEnabled 0",
    "Settings.put_AreDevToolsEnabled 0",
    "Settings.put_AreBrowserAcceleratorKeysEnabled 0",  # no find, print, zoom or inspector keys
])
def test_set_up_before_the_first_navigation(engine, line):
    lines = engine.lines()
    assert line in lines[:lines.index(f"Navigate {START_PAGE}")]


@pytest.mark.parametrize("uri", ["https://example.org/report.pdf", "https://www.tesk.app/account/export.csv"])
def test_download_without_the_users_gesture_is_cancelled_with_no_engine_panel(engine, uri):
    start = len(engine.lines())
    engine.send(f"download {uri}")
    engine.wait_line(rf"Download(Saved|Cancelled|PanelShown) {re.escape(uri)}", start)
    # Held until the page's reports are in (its deferral), then cancelled, never shown.
    lines = engine.lines()[start:]
    outcome = [l for l in lines if l.startswith("DownloadStarting.put_")
               or l in (f"DownloadCancelled {uri}", f"DownloadSaved {uri}", f"DownloadPanelShown {uri}")]
    assert outcome == ["DownloadStarting.put_Cancel 1", f"DownloadCancelled {uri}"], lines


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


def history(lines):
    """The pages the history's current entry showed, in order, as the stand-in logs them."""
    return [l.split()[-1] for l in lines if l.startswith("History ")]


# What loads the failed page again: the offline page's button, or the shell by itself.
@pytest.mark.parametrize("retry", ["try-again", "recheck"])
def test_after_the_offline_page_and_a_retry_back_leads_to_the_page_before_the_failure(engine, retry):
    before, page = "https://www.tesk.app/news/before", f"https://www.tesk.app/watchlist/{retry}"
    engine.run(f"navigate-user {before}")
    start = len(engine.lines())
    lines = engine.fail_to_offline_page(page)
    offline = next(l for l in lines if re.fullmatch(r"NavigationCompleted \d+ success=1 status=0 http=200", l))
    failed = navigation_id(lines, page)
    assert f"NavigationCompleted {failed} success=0 status={CANNOT_CONNECT} http=0" in lines
    assert not [l for l in lines if l.startswith("ErrorPage")]
    assert lines.index(f"Navigate {OFFLINE_PAGE}") < lines.index(offline)

    # The button leads to the service origin, which the shell turns into the failed page; the
    # recheck comes 2 s after the failure.
    engine.send(f"succeed {page}", *([f"navigate-user {SERVICE_ORIGIN}"] if retry == "try-again" else []))
    engine.wait_line(rf"ContentLoading \d+ {re.escape(page)}", start + len(lines))
    lines = engine.lines()[start:] + engine.run()
    assert f"Navigate {page}" not in lines  # back to the failed load's own entry: nothing added
    engine.run("key LEFT alt")  # the window's Back
    assert history(engine.lines()[start:])[-1] == before


@pytest.mark.parametrize("status", [404, 503])
def test_a_page_the_server_answers_with_an_error_stays(engine, status):
    # The engine reports it unsuccessful (IsSuccess FALSE for 4xx and 5xx), with the server's
    # own page committed: the service's answer, shown as it is, not replaced by the offline page.
    page = f"https://www.tesk.app/news/gone-{status}"
    lines = engine.run(f"respond {page} {status}", f"navigate-user {page}")
    nav = navigation_id(lines, page)
    assert f"ContentLoading {nav} {page}" in lines
    assert f"NavigationCompleted {nav} success=0 status=0 http={status}" in lines
    after = engine.run()
    assert not [l for l in lines + after if l.startswith(("Navigate ", "Reload "))], lines + after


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
    loaded = engine.wait_line(rf"NavigationStarting (\d+) user=1 redirected=0 {re.escape(page)}", start)
    engine.wait_line(rf"NavigationCompleted {loaded.split()[1]} success=1 status=0 http=200", start)
    lines = engine.lines()[start:]
    order = [lines.index(l) for l in ["ProcessFailed 0", "Controller.Close", "CreateCoreWebView2Controller",
                                      "Settings.put_IsBuiltInErrorPageEnabled 0", "add_NavigationStarting",
                                      f"Navigate {page}"]]
    assert order == sorted(order), lines
    assert any(l.startswith("CreateCoreWebView2EnvironmentWithOptions") for l in lines[order[1]:order[2]])
    assert any("AddScriptToExecuteOnDocumentCreated" in l and "__TESK_DESKTOP__" in l
               for l in lines[order[2]:order[5]])
    # The new view is set up as the first was: every setting, handler and document script.
    first = engine.lines()
    assert set_up(lines[order[2]:order[5]]) == set_up(first[:first.index(f"Navigate {START_PAGE}")])
    assert f"DocumentCreated {loaded.split()[1]} scripts=2" in lines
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


SERVICE_PAGE = "https://www.tesk.app/alerts"
# (the frame asking, or None for the top document; kind; the asking page; the answer), in
# order: a frame's denial must not stand for the same origin's top document afterwards.
PERMISSION_ROWS = [
    ("widget", "notifications", SERVICE_PAGE, "deny"),
    *[("widget", kind, "https://example.org/widget", "deny") for kind in FRAME_DENIED],
    (None, "notifications", SERVICE_PAGE, "allow"),
    (None, "notifications", "https://tesk.app/alerts", "allow"),  # the apex host serves the same pages
    (None, "geolocation", SERVICE_PAGE, "deny"),
    (None, "camera", SERVICE_PAGE, "deny"),
    (None, "notifications", "https://example.org/page", "deny"),  # a top page outside the service
    (None, "notifications", "http://www.tesk.app/alerts", "deny"),  # the service's host, not its origin
    (None, "notifications", SERVICE_PAGE, "allow"),  # decided again, not taken from the profile
]


def test_permissions_are_answered_by_the_table_with_no_prompt(engine):
    lines = engine.run("frame widget")
    assert "Frame.add_PermissionRequested widget" in lines
    for frame, kind, uri, answer in PERMISSION_ROWS:
        lines = engine.run(f"permission {kind} {uri}" + (f" {frame}" if frame else ""))
        by = "frame" if frame else "webview"
        assert f"PermissionAnswered {kind} {uri} {answer} by={by}" in lines, (frame, kind, uri, lines)
    denied = engine.diagnostics()
    for kind in FRAME_DENIED:  # once per kind, however often it is denied
        assert len([l for l in denied if l.startswith(f"[tesk] denied {kind} to ")]) == 1, (kind, denied)
    assert "[tesk] denied notifications to https://www.tesk.app" in denied


# The engine's clipboard items stay in its menu under their own names; the rest are the shell's.
ENGINE_ITEMS = {"Copy Link Address": "copyLink", "Copy Image": "copyImage", "Copy": "copy"}
IMAGE = "https://www.tesk.app/tools/chart.png"


def menu_shown(engine, *words):
    """Right-clicks on a page of the service; the items of the menu shown, None for no menu."""
    engine.run("navigate-user https://www.tesk.app/news")
    lines = engine.run("context-menu " + " ".join(words))
    shown = [l.removeprefix("ContextMenuShown ").split("|") for l in lines if l.startswith("ContextMenuShown ")]
    return shown[0] if shown else None


@pytest.mark.parametrize("kind, words", [
    ("link", ["link=https://www.tesk.app/watchlist"]),
    ("link", ["link=https://example.org/story?a=1"]),
    ("link", ["link=https://example.org/story?b=2", "frame"]),
    ("image", [f"image={IMAGE}"]),
    ("selection", ["selection"]),
    ("page", ["page"]),
], ids=["in-app link", "outside link", "frame link", "image", "selection", "page"])
def test_context_menu_shows_only_the_targets_items(engine, kind, words):
    assert menu_shown(engine, *words) == [ENGINE_ITEMS.get(i, i) for i in MENUS[kind]]


def test_context_menu_in_a_field_keeps_the_engines_editing_items(engine):
    shown = menu_shown(engine, "editable")
    assert {"cut", "copy", "paste", "selectAll"} <= set(shown)
    assert shown[-2:] == ["-", "Reload"]
    assert "inspectElement" not in shown


def test_context_menu_items_do_what_they_say(engine):
    story = "https://example.org/story?c=3"
    menu_shown(engine, f"link={story}")
    engine.run("context-menu-select Open Link in Browser")
    wait_for(lambda: story in engine.handed_off(), "the link in the default browser")

    menu_shown(engine, f"image={IMAGE}")
    lines = engine.run("context-menu-select Save Image As\u2026", f"download {IMAGE}")
    assert any(l.startswith("ExecuteScript ") and IMAGE in l for l in lines)
    assert f"DownloadSaved {IMAGE}" in lines  # the user's own download, not a page's

    menu_shown(engine, "page")
    lines = engine.run("context-menu-select Reload")
    assert "Reload https://www.tesk.app/news" in lines


@pytest.mark.parametrize("link", ["file:///Z:/tmp/setup.exe", "mailto:team@tesk.app", "ms-msdt:/id%20PCWDiagnostic"])
def test_open_link_in_browser_is_offered_for_web_links_only(engine, link):
    # Any frame's link reaches this menu: another program is for a click on the link itself.
    shown = menu_shown(engine, f"link={link}")
    assert "Open Link in Browser" not in shown and "copyLink" in shown, shown


def stand_in_key(combo):
    """xdotool's "ctrl+r" as the stand-in's "R ctrl"."""
    *modifiers, key = combo.split("+")
    return " ".join([key.upper(), *modifiers])


@pytest.mark.parametrize("combo, call", [*[(key, "Reload ") for key in RELOAD_KEYS],
                                         *[(key, {"back": "GoBack", "forward": "GoForward"}[action])
                                           for key, action in HISTORY_KEYS.items()]])
def test_the_windows_keys_are_the_shells_not_the_pages(engine, combo, call):
    lines = engine.run(f"key {stand_in_key(combo)}")
    assert any(l.startswith(call) for l in lines), lines
    assert not [l for l in lines if l.startswith(("KeyToPage", "BrowserKey"))]


def test_other_keys_reach_the_page_and_a_held_key_reloads_once(engine):
    lines = engine.run("key R ctrl shift", "key PLUS ctrl", "key P ctrl", "key F12", "key F5 repeat")
    assert [l for l in lines if l.startswith(("KeyToPage", "BrowserKey"))] == [
        f"KeyToPage {vk}" for vk in (ord("R"), 0xBB, ord("P"), 0x7B)]  # VK_OEM_PLUS, VK_F12
    assert not [l for l in lines if l.startswith("Reload ")]


# The mouse's side buttons, as the system delivers them: the button's release, which the window
# leaves to the system to turn into a browser command, and the command itself (the keyboard's
# browser keys send it, as does a child window that does not take it).
@pytest.mark.parametrize("message, code, call", [
    ("xbutton", 1, "GoBack"), ("xbutton", 2, "GoForward"),
    ("app-command", 1, "GoBack"), ("app-command", 2, "GoForward"),  # APPCOMMAND_BROWSER_*
    ("app-command", 3, None),  # APPCOMMAND_BROWSER_REFRESH is not a history move
])
def test_the_mouses_back_and_forward_buttons_move_through_history(engine, message, code, call):
    start = len(engine.lines())
    assert engine.wine.driver(message, "TeskWindow", str(code)).returncode == 0
    # The window first waits for the engine's own move of the press: a barrier behind that wait.
    lines = engine.lines()[start:] + engine.run("after 600")
    moves = [l for l in lines if l.startswith(("GoBack", "GoForward"))]
    assert moves == ([call] if call else []), lines


SIDE_PAGES = [f"https://www.tesk.app/news/side-{n}" for n in ("one", "two", "three")]


# The engine moves back and forward by itself for a side button over the page, and the press
# reaches the window too, before or after the engine's move. In a single-page app the entries
# belong to one document: the engine's move raises no NavigationStarting, and nothing can stop it.
@pytest.mark.parametrize("button", ["back", "forward"])
@pytest.mark.parametrize("order", ["engine-first", "window-first"])
@pytest.mark.parametrize("app", ["pages", "single-page"])
def test_a_side_button_moves_one_page_whichever_acts_first(engine, button, order, app):
    engine.run(f"navigate-user {SIDE_PAGES[0]}")
    for page in SIDE_PAGES[1:]:
        engine.run(f"navigate-user {page}" if app == "pages" else f"push-state {page}")
    if button == "forward":
        engine.run("key LEFT alt", "key LEFT alt")  # to the first of them, two pages ahead
    start = len(engine.lines())
    lines = engine.run(f"side-button {button} {order}")
    assert f"SideButton {button} {order}" in lines
    # The window's own step, had it taken one, comes after its wait: a barrier behind a
    # longer timer of the same thread.
    lines = engine.lines()[start:] + engine.run("after 600")
    assert history(lines) == [SIDE_PAGES[1]], lines


def test_a_minimized_window_hides_its_page_until_it_is_shown_again(engine):
    calls = ("Controller.put_IsVisible", "MemoryUsageTargetLevel", "VisibilityState", "ExecuteScript try{")
    start = len(engine.lines())
    assert engine.wine.driver("minimize", "TeskWindow").returncode == 0
    engine.wait_line("VisibilityState hidden", start)
    lines = engine.lines()[start:] + engine.run()
    assert [l for l in lines if l.startswith(calls)] == [
        "Controller.put_IsVisible 0", "VisibilityState hidden", "MemoryUsageTargetLevel low"]

    start = len(engine.lines())
    assert engine.wine.driver("tray-menu", "1").returncode == 0  # "Show Tesk"
    # The focus replay still runs, into the page shown again.
    engine.wait_line(r"ExecuteScript try\{window\.dispatchEvent\(new Event\('focus'\)\).*", start)
    lines = engine.lines()[start:] + engine.run()
    assert [l for l in lines if l.startswith(calls)][:4] == [
        "MemoryUsageTargetLevel normal", "Controller.put_IsVisible 1", "VisibilityState visible",
        "ExecuteScript try{window.dispatchEvent(new Event('focus'));document.dispatchEvent(new "
        "Event('visibilitychange'));}catch(e){}"]


def test_no_context_menu_where_no_item_applies(engine):
    page = "https://www.tesk.app/dashboard"
    engine.fail_to_offline_page(page)
    # The offline page is not one of the service's: nothing to reload, nothing else to offer.
    lines = engine.run("context-menu page", f"succeed {page}")
    assert "ContextMenuNotShown selected=-1" in lines
    assert not [l for l in lines if l.startswith("ContextMenuShown")]
