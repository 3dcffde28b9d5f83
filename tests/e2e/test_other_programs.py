"""Links to other programs, clicked for real: the web, mail and phone go to their program at
once; any other scheme only after the user says Open in the shell's question, which names the
program; a few schemes never; and a frame of another site reaches nothing but the web. The
recording handler is registered for every scheme tried, so whatever the shell keeps is kept by
the shell, not for want of a program."""

import os
import subprocess

import pytest

from conftest import EXTERNAL_HOST, PORT, shell_windows
from desktop_tools import run, wait_until
from lab import Lab
from server import page

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
ASKED = ["ssh://host.example/session", "webcal://cal.example/earnings.ics", "x-tesk-made-up:thing?a=1&b=%20"]
NEVER = ["ms-msdt:/id PCWDiagnostic /skip force", "search-ms:query=report&crumb=location:%5C%5Chost%5Cshare"]
_sentinels = iter(range(1, 1000))


def question(url):
    scheme = url.split(":", 1)[0]
    return f"[e2e] dialog: Open Recorder?|A link on this page wants to open Recorder ({scheme}: link).|_Open|_Cancel"


def dialogs(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[e2e] dialog")]


def shown(shell):
    return [line for line in dialogs(shell) if line != "[e2e] dialog gone"]


def tesk_lines(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk] ")]


def handed_on(lab, desktop):
    """Everything handed on so far, once a web link clicked after it has arrived: hand-offs
    reach the handler in the order they were made."""
    sentinel = f"{EXTERNAL}/sentinel?{next(_sentinels)}"
    lab.point_link_to(sentinel)
    lab.click(x=1300, y=800)  # clear of any frame a test put over the page
    wait_until(lambda: sentinel in desktop.opened(), timeout=30, what=f"{sentinel} handed on")
    lab.shell.desktop.wait_handlers_done()
    return [url for url in desktop.opened() if "/sentinel?" not in url]


def answer(lab, key):
    """Answers the question showing the way a person would, and waits for it to close."""
    found = []
    wait_until(lambda: found.extend(w for w in shell_windows() if w != lab.win) or found, what="the question's window")
    gone = dialogs(lab.shell).count("[e2e] dialog gone")
    run("xdotool", "windowactivate", "--sync", found[0])
    shot = os.environ.get("TESK_E2E_SCREENSHOT")
    if shot and not os.path.exists(shot):  # for a person to look at, when asked for
        subprocess.run(["import", "-window", "root", shot], check=False)
    run("xdotool", "key", "--clearmodifiers", key)
    wait_until(lambda: dialogs(lab.shell).count("[e2e] dialog gone") > gone, what="the question to close")


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


def test_another_program_is_asked_about_and_only_open_hands_the_link_on(lab, desktop):
    expected = []
    for url in ASKED:
        # Escape, and Return on the default button, are Cancel; Alt+O is Open. Each click asks
        # again: nothing is remembered.
        for key in ("Escape", "Return", "alt+o"):
            before = len(shown(lab.shell))
            lab.point_link_to(url)
            lab.click()
            wait_until(lambda: len(shown(lab.shell)) > before, timeout=30, what=f"the question for {url}")
            assert shown(lab.shell)[before:] == [question(url)]
            answer(lab, key)
        expected.append(url)
        assert handed_on(lab, desktop) == expected
    assert tesk_lines(lab.shell) == []


def test_schemes_that_run_what_a_link_says_are_never_asked_about(lab, desktop):
    for url in NEVER:
        lab.point_link_to(url)
        lab.click()
    assert handed_on(lab, desktop) == []
    assert shown(lab.shell) == []
    assert tesk_lines(lab.shell) == [
        "[tesk] did not open a ms-msdt: link: no page may start the program for this scheme",
        "[tesk] did not open a search-ms: link: no page may start the program for this scheme"]


def test_a_scheme_no_program_opens_gives_one_line_and_no_question(lab, desktop):
    lab.point_link_to("x-tesk-unhandled:" + "a" * 300)
    lab.click()
    assert handed_on(lab, desktop) == []
    assert shown(lab.shell) == []
    assert tesk_lines(lab.shell) == ["[tesk] did not open a x-tesk-unhandled: link: no program on this computer opens it"]


@pytest.mark.parametrize("target", ["_blank", "_top"])
def test_a_frame_of_another_site_reaches_only_the_web(lab, external, store, desktop, target):
    cases = [("https://news.example/story?id=1", True), ("mailto:ads@example.com", False),
             (ASKED[0], False), (NEVER[0], False)]
    expected = []
    for i, (url, handed) in enumerate(cases):
        path = f"/embed/{target}/{i}"
        external.html(path, page(title="Widget", body=f"<a href='{url}' target='{target}' style='position:fixed;"
                                                      "top:0;left:0;right:0;bottom:0;display:block'>go</a>"))
        lab.js("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });"
               f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}{path}' style='position:fixed;"
               "left:200px;top:150px;width:600px;height:400px;z-index:5;border:0'></iframe>\")")
        store.wait_for(lambda: store.reports_of("load", path), what=f"the frame {path}")
        lab.click(x=500, y=350)  # inside the frame
        if handed:
            expected.append(url)
        assert handed_on(lab, desktop) == expected
    assert shown(lab.shell) == []
