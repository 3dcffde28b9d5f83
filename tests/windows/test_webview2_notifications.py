"""The service's notifications and the saved downloads as tray balloons, through the real
tesk.exe over the scripted WebView2 engine. The stand-in plays the top document's replaced
Notification by posting the messages it posts, and records what the program hands to the
Windows shell (Balloon, BalloonWithdrawn, ShowInFolder); a balloon's click is the
notification area's message to the tray window, sent by the driver."""

import json
import pathlib
import subprocess
import sys

import pytest

from conftest import wait_for
from test_webview2_backend import engine  # noqa: F401 (engine: a fixture)
from test_webview2_pages import activation

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from notification_cases import ALERT, SAME_TAG  # noqa: E402

ALERTS = "https://www.tesk.app/alerts"
GRANTED_ORIGINS = '["https://www.tesk.app","https://tesk.app"]'
WITHDRAWN = "BalloonWithdrawn"


def show(id, title, body="", tag=""):
    return "message-top " + json.dumps(
        {"tesk": "notification", "action": "show", "id": id, "title": title, "body": body, "tag": tag})


def close(id):
    return "message-top " + json.dumps({"tesk": "notification", "action": "close", "id": id})


def balloon(title, text):
    return f"Balloon title={title} text={text} icon=tray"


def balloons(lines):
    return [l for l in lines if l.startswith("Balloon")]


def clicks(lines):
    return [json.loads(l.split(" ", 1)[1]) for l in lines
            if l.startswith("PostWebMessageAsJson ") and '"notification"' in l]


def at_page(engine, url):
    """Navigates the top document to an in-app page and waits until it has loaded."""
    start = len(engine.lines())
    engine.send(f"navigate-user {url}")
    engine.wait_line(rf"NavigationCompleted \d+ success=1 status=0 http=200", start)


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


def document_script(engine):
    """The shell's own script for every document, as the engine was given it."""
    (line,) = [l for l in engine.lines() if l.startswith("AddScriptToExecuteOnDocumentCreated")
               and "__TESK_BRIDGE__" in l][:1]
    return line.split(" ", 1)[1].replace("\\n", "\n")  # the log keeps one line a call


SHOW = {"tesk": "notification", "action": "show", "id": "1", "title": "AAPL up 5%", "body": "b", "tag": "aapl"}
CLOSE = {"tesk": "notification", "action": "close", "id": "1"}
CLICK = {"tesk": "notification", "event": "click", "id": "1"}

# The replaced Notification, run by Node in a bare document: the document's origin, top or
# frame, the page's statements, then what it posts to the shell, what the statements give and
# what they log.
PAGE_SCRIPT_CASES = [
    pytest.param("https://www.tesk.app", "top",
                 "return [Notification.permission, await Notification.requestPermission()]",
                 [], ["granted", "granted"], [], id="granted"),
    pytest.param("https://tesk.app", "top", "return Notification.permission", [], "granted", [], id="apex"),
    pytest.param("https://example.com", "top",
                 "var n = new Notification('x'); n.onerror = function () { log('error'); };"
                 "await new Promise(function (r) { setTimeout(r, 0); });"
                 "return [Notification.permission, await Notification.requestPermission()]",
                 [], ["denied", "denied"], ["error"], id="other-origin"),
    pytest.param("https://www.tesk.app", "top", "new Notification('AAPL up 5%', {body: 'b', tag: 'aapl'})",
                 [SHOW], None, [], id="show"),
    pytest.param("https://www.tesk.app", "top",
                 "var n = new Notification('AAPL up 5%', {body: 'b', tag: 'aapl'});"
                 "n.onclose = function () { log('close'); }; n.close(); n.close()",
                 [SHOW, CLOSE], None, ["close"], id="close"),
    # The tag's new notification replaces the old one, whose close() no longer concerns the shell.
    pytest.param("https://www.tesk.app", "top",
                 "var a = new Notification('one', {tag: 't'}); new Notification('two', {tag: 't'}); a.close()",
                 [dict(SHOW, title="one", body="", tag="t"), dict(SHOW, id="2", title="two", body="", tag="t")],
                 None, [], id="replaced-tag"),
    pytest.param("https://www.tesk.app", "top",
                 "var n = new Notification('AAPL up 5%', {body: 'b', tag: 'aapl'});"
                 "n.onclick = function (e) { log('onclick ' + e.type); };"
                 "n.addEventListener('click', function () { log('listener'); });"
                 f"deliver({json.dumps(dict(CLICK, id='2'))}); deliver({json.dumps(CLICK)})",
                 [SHOW], None, ["listener", "onclick click"], id="click"),
    pytest.param("https://www.tesk.app", "frame", "return typeof Notification", [], "undefined", [], id="frame"),
]


@pytest.mark.parametrize("origin, where, statements, posted, result, logged", PAGE_SCRIPT_CASES)
def test_the_document_script_replaces_notification_for_the_service_origins(engine, tmp_path, origin, where,
                                                                           statements, posted, result, logged):
    script = tmp_path / "document.js"
    script.write_text(document_script(engine))
    assert GRANTED_ORIGINS in script.read_text()
    ran = subprocess.run(["node", str(pathlib.Path(__file__).resolve().parent / "run_document_script.js"),
                          str(script), origin, where, statements], capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0, ran.stderr
    out = json.loads(ran.stdout)
    assert [m for m in out["posted"] if m.get("tesk") == "notification"] == posted
    assert out["result"] == result
    assert out["logged"] == logged


@pytest.mark.parametrize("title, body, shown", [
    (ALERT[0], ALERT[1], balloon(ALERT[0], ALERT[1])),
    ("TSLA down 3%", "", balloon("", "TSLA down 3%")),  # an empty text would withdraw
    ("\U0001F4C8 NVDA", "\u00DCber 1000", balloon("\U0001F4C8 NVDA", "\u00DCber 1000")),
    ("T" * 80, "B" * 300, balloon("T" * 63, "B" * 255)),  # cut to szInfoTitle and szInfo
], ids=["alert", "title-only", "unicode", "long"])
def test_the_service_pages_notification_becomes_a_balloon(alerts, title, body, shown):
    assert balloons(alerts.run(show("1", title, body))) == [shown]


@pytest.mark.parametrize("sent", [
    [show("1", ALERT[0], ALERT[1])],
    [show("1", SAME_TAG[0][0], tag=SAME_TAG[0][2]), show("2", SAME_TAG[1][0], tag=SAME_TAG[1][2])],
    [show("1", "one", tag="aapl"), show("2", "two", tag="msft")],
    [show("1", "one"), show("2", "two")],
], ids=["one", "same-tag", "other-tag", "no-tag"])
def test_the_click_brings_the_minimized_window_back_and_reaches_the_newest(alerts, wine, sent):
    alerts.run(*sent)
    minimize(wine)
    newest = json.loads(sent[-1].split(" ", 1)[1])["id"]
    assert clicks(click_balloon(wine, alerts)) == [{"tesk": "notification", "event": "click", "id": newest}]


@pytest.mark.parametrize("sent, shown", [
    ([show("1", "one", "x"), close("1")], [balloon("one", "x"), WITHDRAWN]),
    ([show("1", SAME_TAG[0][0], tag=SAME_TAG[0][2]), show("2", SAME_TAG[1][0], tag=SAME_TAG[1][2])],
     [balloon("", "one"), WITHDRAWN, balloon("", "two")]),
    # Replaced by a newer one: nothing of the older one is left to withdraw.
    ([show("1", "one", tag="aapl"), show("2", "two", tag="msft"), close("1")], [balloon("", "one"), balloon("", "two")]),
    ([show("1", "one"), show("2", "two"), close("1")], [balloon("", "one"), balloon("", "two")]),
    ([close("9")], []),
], ids=["close", "same-tag", "other-tag-then-close", "no-tag-then-close", "unknown"])
def test_close_and_a_replaced_tag_withdraw(alerts, sent, shown):
    assert balloons(alerts.run(*sent)) == shown


def test_a_page_since_left_cannot_withdraw_and_its_click_only_brings_the_window_back(alerts, wine):
    alerts.run(show("1", "TSLA down 3%"))
    at_page(alerts, "https://www.tesk.app/dashboard")
    # The new document's own numbering starts again: its "1" is not the balloon showing.
    assert balloons(alerts.run(close("1"))) == []
    minimize(wine)
    assert clicks(click_balloon(wine, alerts)) == []


def test_a_frames_notification_message_shows_nothing(alerts):
    sent = "message-frame " + json.dumps({"tesk": "notification", "action": "show", "id": "1", "title": "ad"})
    lines = alerts.run(sent)
    assert "FrameWebMessageReceived " + sent.split(" ", 1)[1] in lines
    assert balloons(lines) == []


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


def test_a_page_the_policy_does_not_grant_shows_nothing(engine):
    page = "https://www.tesk.app/watchlist"
    engine.fail_to_offline_page(page)
    lines = engine.run(show("1", "from the offline page", "x"), f"succeed {page}")
    assert "WebMessageReceived top " + lines[0].split(" ", 2)[2] in lines
    assert balloons(lines) == []
