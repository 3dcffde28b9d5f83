"""The pages' notifications and the saved downloads as tray balloons, through the real
tesk.exe over the scripted WebView2 engine. The stand-in plays the page's own Notification:
its permission is what the shell answered to the document's PermissionRequested (left at
DEFAULT, it is blocked), and one it lets through arrives as NotificationReceived. The stand-in
records the notification's Report* calls, which the page hears as its events, and what the
program hands to the Windows shell (Balloon, BalloonWithdrawn, ShowInFolder); a balloon's click
or time-out is the notification area's message to the tray window, sent by the driver."""

import pathlib
import re
import sys

import pytest

from conftest import wait_for
from test_webview2_backend import engine  # noqa: F401 (engine: a fixture)
from test_webview2_pages import activation

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from notification_cases import ALERT, SAME_TAG  # noqa: E402

ALERTS = "https://www.tesk.app/alerts"
WITHDRAWN = "BalloonWithdrawn"


def balloon(title, text):
    return f"Balloon title={title} text={text} icon=tray"


def balloons(lines):
    return [l for l in lines if l.startswith("Balloon")]


def reports(lines):
    """What the page's notifications heard: "ReportShown ID", "ReportClicked ID"..."""
    return [l.removeprefix("Notification.") for l in lines if l.startswith("Notification.Report")]


def at_page(engine, url, ask=True):
    """The top document goes to an in-app page; once it has loaded, the page asks for the
    notification permission (Notification.requestPermission) unless `ask` is false."""
    start = len(engine.lines())
    engine.send(f"navigate-user {url}")
    engine.wait_line(r"NavigationCompleted \d+ success=1 status=0 http=200", start)
    if ask:
        engine.run(f"permission notifications {url}")


def notify(engine, title, body="", tag="", frame=None):
    """The document runs new Notification(title, {body, tag}); returns its id and the log."""
    command = f"notification-frame {frame} " if frame else "notification "
    lines = engine.run(command + f"{title}|{body}|{tag}")
    (number,) = [l.split()[1] for l in lines if l.startswith(("NotificationReceived ", "NotificationBlocked "))]
    return number, lines


def window_state(wine):
    return wait_for(lambda: (r := wine.driver("window", "TeskWindow")).returncode == 0 and r.stdout.strip(),
                    "the main window")


def minimize(wine):
    assert wine.driver("minimize", "TeskWindow").returncode == 0
    wait_for(lambda: window_state(wine) == "visible iconic", "the window minimized")


def click_balloon(wine, engine):
    """Clicks the balloon showing; returns once the window has come back and the program has
    handled the click (a stand-in round trip after it)."""
    start = len(engine.lines())
    assert wine.driver("balloon-click").returncode == 0
    wait_for(lambda: window_state(wine) == "visible normal", "the window to come back")
    engine.run()
    return engine.lines()[start:]


@pytest.fixture
def alerts(engine):
    at_page(engine, ALERTS)
    return engine


# Where the notification comes from: the top document at a URL (None: the offline page), or a
# frame of the alerts page; whether that document asked for the permission; then what its
# Notification.permission reads, as the engine answers it, and whether a balloon shows.
DOCUMENTS = [
    pytest.param(ALERTS, None, True, "granted", True, id="service-page"),
    pytest.param("https://tesk.app/alerts", None, True, "granted", True, id="apex-host"),
    pytest.param(None, None, True, "denied", False, id="offline-page"),
    pytest.param(ALERTS, "https://www.tesk.app/alerts/widget", True, "denied", False, id="service-frame"),
    pytest.param(ALERTS, "https://example.org/ad", True, "denied", False, id="other-sites-frame"),
    pytest.param(ALERTS, None, False, "default", False, id="never-asked"),  # DEFAULT blocks
]


@pytest.mark.parametrize("page, frame, asks, permission, shows", DOCUMENTS)
def test_only_the_service_pages_top_document_is_granted_and_notifies(engine, page, frame, asks, permission, shows):
    if page is None:
        page = "https://www.tesk.app/watchlist"
        engine.fail_to_offline_page(page)
        engine.run(f"succeed {page}")
        asker = "https://tesk.localhost/"
        if asks:
            engine.run(f"permission notifications {asker}")
    else:
        at_page(engine, page, ask=asks and frame is None)
    if frame:
        engine.run(f"frame widget {frame}", f"permission notifications {frame} widget")
    lines = engine.run("notification-permission" + (" widget" if frame else ""))
    assert f"NotificationPermission {permission}" in lines
    number, lines = notify(engine, "AAPL up 5%", "above 200", frame="widget" if frame else None)
    if shows:
        assert balloons(lines) == [balloon("AAPL up 5%", "above 200")]
        assert reports(lines) == [f"ReportShown {number}"]
    else:
        assert f"NotificationBlocked {number} AAPL up 5%" in lines
        assert balloons(lines) == [] and reports(lines) == []


@pytest.mark.parametrize("title, body, shown", [
    (ALERT[0], ALERT[1], balloon(ALERT[0], ALERT[1])),
    ("TSLA down 3%", "", balloon("", "TSLA down 3%")),  # an empty text would withdraw
    ("\U0001F4C8 NVDA", "\u00DCber 1000", balloon("\U0001F4C8 NVDA", "\u00DCber 1000")),
    ("T" * 80, "B" * 300, balloon("T" * 63, "B" * 255)),  # cut to szInfoTitle and szInfo
], ids=["alert", "title-only", "unicode", "long"])
def test_the_service_pages_notification_becomes_a_balloon(alerts, title, body, shown):
    number, lines = notify(alerts, title, body)
    assert balloons(lines) == [shown]
    assert reports(lines) == [f"ReportShown {number}"]
    assert f"NotificationDefaultUI {number}" not in lines  # taken: the engine shows nothing of its own


@pytest.mark.parametrize("sent", [
    [(ALERT[0], ALERT[1], "")],
    [(SAME_TAG[0][0], "", SAME_TAG[0][2]), (SAME_TAG[1][0], "", SAME_TAG[1][2])],
    [("one", "", "aapl"), ("two", "", "msft")],
    [("one", "", ""), ("two", "", "")],
], ids=["one", "same-tag", "other-tag", "no-tag"])
def test_the_click_brings_the_minimized_window_back_and_reaches_the_newest(alerts, wine, sent):
    numbers = [notify(alerts, *n)[0] for n in sent]
    minimize(wine)
    assert [r for r in reports(click_balloon(wine, alerts)) if r.startswith("ReportClicked")] == [
        f"ReportClicked {numbers[-1]}"]


# Each step: a notification (title, body, tag) or the page's close() of the nth one shown.
@pytest.mark.parametrize("steps, shown, heard", [
    ([("one", "x", ""), 0], [balloon("one", "x"), WITHDRAWN], ["ReportShown 0"]),
    ([("one", "", "t"), ("two", "", "t")], [balloon("", "one"), WITHDRAWN, balloon("", "two")],
     ["ReportShown 0", "ReportShown 1"]),  # the page let the first go: no close for it
    # Replaced by a newer one: the older is dismissed, and its close() finds nothing to withdraw.
    ([("one", "", "aapl"), ("two", "", "msft"), 0], [balloon("", "one"), balloon("", "two")],
     ["ReportShown 0", "ReportClosed 0", "ReportShown 1"]),
    ([("one", "", ""), ("two", "", ""), 0], [balloon("", "one"), balloon("", "two")],
     ["ReportShown 0", "ReportClosed 0", "ReportShown 1"]),
], ids=["close", "same-tag", "other-tag-then-close", "no-tag-then-close"])
def test_close_and_a_replaced_tag_withdraw(alerts, steps, shown, heard):
    start = len(alerts.lines())
    numbers = []
    for step in steps:
        if isinstance(step, tuple):
            numbers.append(notify(alerts, *step)[0])
        else:
            assert "Notification.CloseRequested " + numbers[step] in alerts.run(f"notification-close {numbers[step]}")
    lines = alerts.lines()[start:]
    assert balloons(lines) == shown
    named = {n: str(i) for i, n in enumerate(numbers)}
    assert [re.sub(r"\d+$", lambda m: named[m.group()], r) for r in reports(lines)] == heard


@pytest.mark.parametrize("how", ["time-out", "download"])
def test_a_balloon_gone_unclicked_is_reported_closed(alerts, wine, how):
    number, _ = notify(alerts, "AAPL up 5%")
    start = len(alerts.lines())
    if how == "time-out":
        assert wine.driver("balloon-timeout").returncode == 0
        alerts.run()
    else:
        saved(alerts, "quote.csv")
        alerts.run("download-done")
    assert reports(alerts.lines()[start:]) == [f"ReportClosed {number}"]


def test_a_page_since_left_hears_no_click_which_only_brings_the_window_back(alerts, wine):
    notify(alerts, "TSLA down 3%")
    at_page(alerts, "https://www.tesk.app/dashboard")
    minimize(wine)
    assert reports(click_balloon(wine, alerts)) == []


def saved(engine, name):
    """A download the top document's link started, which the engine saves in its folder."""
    url = f"https://www.tesk.app/account/{name}?for=notice"
    assert f"DownloadSaved {url}" in engine.run(activation("link", url), f"download {url}")


def test_a_saved_download_shows_a_balloon_whose_click_shows_the_file_in_its_folder(alerts, wine):
    saved(alerts, "export.csv")
    folder = wine.windows_path(alerts.log.parent / "Downloads")
    assert balloons(alerts.run("download-done")) == [balloon("Saved export.csv", folder)]
    assert f"ShowInFolder {folder}\\export.csv" in click_balloon(wine, alerts)


@pytest.mark.parametrize("reason, shown", [
    ("no-space", [balloon("Could not save report.pdf", "the disk is full")]),
    ("network", [balloon("Could not save report.pdf", "the network failed")]),
    ("user-canceled", []),  # the user's own doing: nothing to tell
])
def test_a_download_that_could_not_be_saved_says_why(alerts, reason, shown):
    saved(alerts, "report.pdf")
    assert balloons(alerts.run(f"download-interrupted {reason}")) == shown
