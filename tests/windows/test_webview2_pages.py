"""What pages reach through the real tesk.exe over the scripted WebView2 engine: the page
bridge over web messages, the top document's activation reports, and what they decide (other
programs' schemes, downloads, pop-ups), and files dropped on the window. The stand-in plays
the part of the pages' scripts by posting the messages they would post."""

import itertools
import json
import pathlib
import re
import subprocess
import sys
import uuid

import pytest

from conftest import wait_for
from test_webview2_backend import CANCELED, engine, navigation_id  # noqa: F401 (engine: a fixture)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from cases import OTHER_PROGRAM_URLS, SERVICE_PAGE_CALLS, acl_refusal  # noqa: E402

SERVICE = "https://www.tesk.app"
# Mail and phone go to their program at once; any other scheme is asked about
# (test_webview2_other_programs.py).
WINDOWS_PROGRAM_URLS = OTHER_PROGRAM_URLS


def message(value):
    return "message-top " + json.dumps(value)


def frame_message(value, frame="widget"):
    return f"message-frame {frame} " + json.dumps(value)


# The engine may raise its event for an input before the WebMessageReceived of the input's
# report (ICoreWebView2::add_WebMessageReceived): decisions that need the report hold either way.
ORDERS = ["report-first", "engine-first"]


def activation(kind, url="", top=True, order="report-first"):
    """What the activation script posts for a trusted click or key press in the top document;
    engine-first, the stand-in delivers it after the engine's next event for a gesture."""
    posted = {"tesk": "activation", "report": json.dumps({"kind": kind, "url": url, "top": top})}
    return ("message-top " if order == "report-first" else "message-top-late ") + json.dumps(posted)


def call(number, command, args=None):
    return {"tesk": "call", "id": str(number), "call": json.dumps({"command": command, "args": args})}


def replies(lines):
    return [json.loads(l.split(" ", 1)[1]) for l in lines if l.startswith("PostWebMessageAsJson ")]


BARRIERS = itertools.count(1)


class HandOffs:
    """What the shell handed to the system since the test began: what reached a program (the
    recorder, for the schemes Wine has one for) and what the system refused (the shell's line
    about it). A URL that must not be handed off is checked after a URL that must be has
    arrived and no handler is left running: the shell starts each handler before it goes on."""

    def __init__(self, engine):
        self.engine = engine
        self.start = (len(engine.handed_off()), len(engine.diagnostics()))

    def now(self):
        lines = self.engine.diagnostics()[self.start[1]:]
        refused = [re.match(r"\[tesk\] could not open (\S+) in the system browser", l) for l in lines]
        return self.engine.handed_off()[self.start[0]:] + [m.group(1) for m in refused if m]

    def settle(self):
        barrier = f"{SERVICE}/pricing?barrier={next(BARRIERS)}"
        self.engine.run(f"navigate-user {barrier}")
        wait_for(lambda: barrier in self.engine.handed_off(), "the barrier's hand-off")
        wait_for(lambda: not handlers_running(), "the handlers to finish")
        return self.now()


def handlers_running():
    """Whether Wine's URL handler, or the recorder it runs, is still at work."""
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            text = cmdline.read_bytes().lower()
        except OSError:
            continue
        if b"winebrowser" in text or b"record-url.sh" in text:
            return True
    return False


@pytest.fixture
def hand_offs(engine):
    return HandOffs(engine)


def test_a_service_page_is_refused_every_command(engine, hand_offs):
    calls = [call(i, command, args) for i, (command, args) in enumerate(SERVICE_PAGE_CALLS)]
    got = replies(engine.run(*[message(c) for c in calls]))
    assert [r["id"] for r in got] == [c["id"] for c in calls]
    for (command, _), r in zip(SERVICE_PAGE_CALLS, got):
        assert r["tesk"] == "reply"
        assert r["reply"] == {"ok": False, "error": acl_refusal(command)}
    assert "https://example.com/from-service" not in hand_offs.settle()


def test_a_call_naming_another_page_is_judged_by_the_engines_source(engine):
    # The message says nothing of its page; a field claiming the shell's own page is ignored.
    forged = dict(call(1, "app:name"), page="https://tesk.localhost/")
    assert replies(engine.run(message(forged))) == [
        {"tesk": "reply", "id": "1", "reply": {"ok": False, "error": acl_refusal("app:name")}}]


@pytest.mark.parametrize("posted", [
    {"tesk": "call", "call": json.dumps({"command": "app:name"})},  # no id to answer
    {"kind": "the page's own message"},
    "a string",
], ids=["no-id", "pages-own", "string"])
def test_messages_that_are_not_the_bridges_get_no_reply(engine, posted):
    lines = engine.run(message(posted), message(call(7, "app:name")))
    assert [r["id"] for r in replies(lines)] == ["7"]


def test_a_frames_message_gets_nothing(engine):
    # A frame of the service's own origin: the engine raises its messages on the frame's event.
    lines = engine.run("frame widget https://www.tesk.app/alerts", frame_message(call(1, "app:name")),
                       frame_message({"tesk": "activation", "report": json.dumps({"kind": "link", "top": True})}))
    assert "FrameWebMessageReceived widget " + json.dumps(call(1, "app:name")) in lines
    assert replies(lines) == []


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("url", WINDOWS_PROGRAM_URLS)
def test_another_programs_url_needs_the_top_documents_gesture(engine, hand_offs, url, order):
    # No gesture, and a gesture the top document did not report (a frame's click that sets
    # top.location): cancelled, not handed off.
    for command in (f"navigate {url}", f"navigate-user {url}"):
        lines = engine.run(command)
        assert f"NavigationStarting.put_Cancel {navigation_id(lines, url)} 1" in lines
    assert url not in hand_offs.settle()
    # The top document's own link: handed off, and the window stays.
    lines = engine.run(activation("link", url, order=order), f"navigate-user {url}")
    assert f"NavigationStarting.put_Cancel {navigation_id(lines, url)} 1" in lines
    assert not [l for l in lines if l.startswith(("ContentLoading", "ExternalUriPrompt"))]
    wait_for(lambda: url in hand_offs.now(), f"{url} handed off")


@pytest.mark.parametrize("url", WINDOWS_PROGRAM_URLS)
def test_another_programs_url_in_a_frame_gets_no_prompt_and_is_not_handed_off(engine, hand_offs, url):
    lines = engine.run(activation("other"), f"navigate-frame-user {url}")
    assert "LaunchingExternalUriScheme.put_Cancel 1" in lines
    assert not [l for l in lines if l.startswith("ExternalUriPrompt")]
    assert url not in hand_offs.settle()


@pytest.mark.parametrize("order", ORDERS)
def test_one_pop_up_per_input(engine, hand_offs, order):
    first, second, third = (f"https://example.net/popup?{order}&i={i}" for i in range(3))
    start = len(engine.diagnostics())
    lines = engine.run(activation("other", order=order), f"new-window {first}", f"new-window {second}")
    assert lines.count("NewWindowRequested.put_Handled 1") == 2
    assert not [l for l in lines if l.startswith("PopupWindowOpened")]
    # The next input gets its own; a request no user started gets none.
    engine.run(activation("link", f"{SERVICE}/news", order=order), f"new-window {third}",
               "new-window https://example.net/ad script")
    wait_for(lambda: first in hand_offs.now() and third in hand_offs.now(), "the two pop-ups handed off")
    opened = hand_offs.settle()
    assert second not in opened and "https://example.net/ad" not in opened
    assert len([l for l in engine.diagnostics()[start:] if "pop-up" in l]) == 1


def download_outcome(engine, *commands):
    """Runs the commands, which start one download, and returns the log until the engine has
    saved or cancelled it (a download the shell holds waits on its deferral)."""
    start = len(engine.lines())
    engine.send(*commands)
    engine.wait_line(r"Download(Saved|Cancelled|PanelShown) .*", start)
    return engine.lines()[start:]


@pytest.mark.parametrize("order", ORDERS)
def test_the_top_documents_download_link_is_saved(engine, order):
    report = f"{SERVICE}/account/export.csv?for=click&{order}"
    lines = download_outcome(engine, activation("link", report, order=order), f"download {report}")
    assert "DownloadStarting.put_Handled 1" in lines and f"DownloadSaved {report}" in lines
    # Saved once: the same download started again has no click behind it.
    assert f"DownloadCancelled {report}" in download_outcome(engine, f"download {report}")


@pytest.mark.parametrize("first", ["navigation-ends-first", "download-first"])
def test_a_link_to_a_file_is_saved_and_the_page_stays(engine, first):
    # The engine ends the link's navigation aborted, as a broken connection would, and starts
    # the download after it (or before): no offline page stands in for the page.
    page, report = f"{SERVICE}/news?before-a-file-{first}", f"{SERVICE}/account/reports/q3.pdf?{first}"
    engine.run(f"navigate-user {page}", f"serve-file {report}" + (" download-first" if first == "download-first" else ""))
    start = len(engine.lines())
    lines = download_outcome(engine, activation("link", report), f"navigate-user {report}")
    assert f"NavigationCompleted {navigation_id(lines, report)} success=0 status=9 http=0" in lines
    assert "DownloadStarting.put_Handled 1" in lines and f"DownloadSaved {report}" in lines
    # Barrier: a connection that really breaks, after it, does get the offline page, and a
    # failure held for the download would have shown first.
    broken = f"{SERVICE}/news?broken-after-{first}"
    engine.send(f"fail {broken} aborted", f"navigate-user {broken}")
    engine.wait_line(r"WebResourceRequested https://tesk\.localhost/ 200", start)
    engine.run()
    offline = [l for l in engine.lines()[start:] if l.startswith("WebResourceRequested https://tesk.localhost/ ")]
    assert len(offline) == 1, offline
    assert [l for l in engine.diagnostics() if "q3.pdf" in l and "saved" not in l] == []


def test_a_dropped_file_is_neither_shown_nor_handed_off_and_the_page_stays(engine, hand_offs, wine):
    dropped = wine.work / "dropped.html"
    dropped.write_text("<p>dropped</p>")
    url = f"file:///Z:{dropped}"
    start = len(engine.diagnostics())
    lines = engine.run(f"drop-file {url}")
    nav = navigation_id(lines, url)
    assert f"NavigationStarting {nav} user=1 redirected=0 {url}" in lines
    assert f"NavigationStarting.put_Cancel {nav} 1" in lines
    assert f"NavigationCompleted {nav} success=0 status={CANCELED} http=0" in lines
    assert not [l for l in lines if l.startswith(("ContentLoading", "Navigate "))]
    assert not [l for l in hand_offs.settle() if "dropped" in l]
    diagnostics = engine.diagnostics()[start:]
    assert len(diagnostics) == 1 and url in diagnostics[0], diagnostics


def test_a_diagnostic_line_also_goes_to_the_log_file_with_its_utc_time(engine, wine):
    # Whatever the line, it is written in one place: a dropped file's is at hand.
    url = f"file:///Z:/tmp/logged-{uuid.uuid4().hex}.html"  # the prefix, and its log, outlive a run
    engine.run(f"drop-file {url}")
    (line,) = wait_for(lambda: [l for l in engine.diagnostics() if url in l], "the diagnostic line")
    logs = pathlib.Path(wine.env["WINEPREFIX"]) / "drive_c" / "users"

    def logged():
        found = []
        for log in logs.glob("*/AppData/Local/com.halvane.desktop/logs/tesk.log"):
            found += [l for l in log.read_text(encoding="utf-8", errors="replace").splitlines() if l.endswith(line)]
        return found
    (entry,) = wait_for(logged, "the line in %LOCALAPPDATA%\\com.halvane.desktop\\logs\\tesk.log")
    stamp = entry[:-len(line)]
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ", stamp), entry


def test_a_drop_zone_still_receives_the_file(engine):
    lines = engine.run("drop-file file:///Z:/tmp/upload.csv page")
    assert "DropReceivedByPage file:///Z:/tmp/upload.csv" in lines
    assert not [l for l in engine.lines() if re.fullmatch(r"Controller\.put_AllowExternalDrop 0", l)]


@pytest.mark.parametrize("order", ORDERS)
def test_a_file_dropped_as_a_new_window_request_is_neither_opened_nor_run(engine, hand_offs, wine, order):
    # Runtimes since 129 raise a user-initiated NewWindowRequested for a dropped file.
    dropped = wine.work / f"dropped-{order}.cmd"
    ran = wine.work / f"ran-{order}"
    dropped.write_text(f"echo ran > {wine.windows_path(ran)}\r\n")
    url = f"file:///Z:{dropped}"
    start = len(engine.diagnostics())
    # A click in the page just before, reported either way: the drop is no pop-up to let through.
    lines = engine.run(activation("other", order=order), f"drop-file {url} new-window")
    assert f"NewWindowRequested user=1 {url}" in lines
    assert "NewWindowRequested.put_Handled 1" in lines
    assert not [l for l in lines if l.startswith(("PopupWindowOpened", "ContentLoading", "Navigate "))]
    wait_for(lambda: [l for l in engine.diagnostics()[start:] if url in l], "the shell's line about the file")
    hand_offs.settle()
    assert not [l for l in engine.handed_off() if "dropped" in l]
    assert not ran.exists()
    diagnostics = engine.diagnostics()[start:]
    assert diagnostics == [f"[tesk] could not open {url} in the system browser: "
                           "local files are never handed to another program"], diagnostics


def document_script(engine):
    """The shell's own script for every document, as the engine was given it."""
    (line,) = [l for l in engine.lines() if l.startswith("AddScriptToExecuteOnDocumentCreated")
               and "__TESK_BRIDGE__" in l][:1]
    return line.split(" ", 1)[1].replace("\\n", "\n")  # the log keeps one line a call


# The page's side of the bridge, run by Node in a bare top document: what the page's calls
# post, and how each settles.
INVOKE = """
var settled = [];
var track = function (i, call) {
  return call.then(function (v) { settled.push([i, 'ok', v]); }, function (e) { settled.push([i, 'error', String(e)]); });
};
var calls = [
  track(0, window.__TESK_BRIDGE__.invoke('app:name')),
  track(1, window.__TESK_BRIDGE__.invoke('window:title', {label: 'main'})),
  track(2, window.__TESK_BRIDGE__.invoke('app:name', {n: 1n})),
  track(3, window.__TESK_BRIDGE__.invoke('app:name', {pad: 'x'.repeat(65536)})),
];
deliver({tesk: 'reply', id: '2', reply: {ok: false, error: 'Command window:title not allowed by ACL'}});
deliver({tesk: 'reply', id: '9', reply: {ok: true, value: 'no such call'}});
deliver({tesk: 'other', id: '1', reply: {ok: true, value: 'not a reply'}});
deliver({tesk: 'reply', id: '1', reply: {ok: true, value: 'Tesk'}});
await Promise.all(calls);
return settled.sort(function (a, b) { return a[0] - b[0]; });
"""


def test_the_page_side_of_the_bridge_posts_calls_and_settles_them_by_their_replies(engine, tmp_path):
    script = tmp_path / "document.js"
    script.write_text(document_script(engine))
    ran = subprocess.run(["node", str(pathlib.Path(__file__).resolve().parent / "run_document_script.js"),
                          str(script), SERVICE, "top", INVOKE], capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0, ran.stderr
    out = json.loads(ran.stdout)
    assert [m for m in out["posted"] if m.get("tesk") == "call"] == [
        {"tesk": "call", "id": "1", "call": json.dumps({"command": "app:name", "args": None}, separators=(",", ":"))},
        {"tesk": "call", "id": "2", "call": json.dumps({"command": "window:title", "args": {"label": "main"}},
                                                       separators=(",", ":"))}]
    assert out["result"][:2] == [[0, "ok", "Tesk"], [1, "error", "Command window:title not allowed by ACL"]]
    assert out["result"][2][:2] == [2, "error"]
    assert out["result"][2][2].startswith("the arguments of app:name cannot be sent: ")
    assert out["result"][3] == [3, "error", "malformed page call: the call is too large"]
