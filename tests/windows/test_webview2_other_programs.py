"""Links to other programs through the real tesk.exe over the stand-in engine: mail and phone
go to ShellExecuteExW at once; any other scheme only after the user says Open in a task dialog
that names the program Windows would start; a few schemes never; and a frame of another site,
told apart by the request's OriginalSourceFrameInfo, reaches nothing but the web. The stand-in
logs every ShellExecuteExW the program makes."""

import itertools
import os
import re
import subprocess

import pytest

from conftest import wait_for
from test_webview2_backend import engine  # noqa: F401 (a fixture)
from test_webview2_not_secure import fail_to_not_secure_page
from test_webview2_pages import ORDERS, activation

MADE_UP = "x-tesk-made-up:thing?a=1"
NEVER = ["ms-msdt:/id%20PCWDiagnostic%20/skip%20force", "search-ms:query=report&crumb=location:%5C%5Chost%5Cshare"]
TEXT = "A link on this page wants to open {program} (x-tesk-made-up: link)."
_barriers = itertools.count(1)


@pytest.fixture(scope="module")
def program(wine):
    """Every scheme tried has a program (Wine's URL handler), so whatever is kept is kept by the
    shell; returns the name Windows gives it. Wine reads classes from the machine's hive only."""
    for scheme in ("x-tesk-made-up", "ms-msdt", "search-ms"):
        wine.run("reg", "add", rf"HKLM\Software\Classes\{scheme}", "/v", "URL Protocol", "/d", "", "/f")
        wine.run("reg", "add", rf"HKLM\Software\Classes\{scheme}\shell\open\command", "/ve", "/d",
                 r'"C:\windows\system32\winebrowser.exe" "%1"', "/f")
    named = wine.driver("program", "x-tesk-made-up")
    assert named.returncode == 0
    return named.stdout.strip()


def executed(engine):  # noqa: F811
    return [line.split(" ", 1)[1] for line in engine.lines() if line.startswith("ShellExecuteExW ")]


def settled(engine):  # noqa: F811
    """What reached ShellExecuteExW, once a web link the top document reported afterwards has:
    every decision before it has been made."""
    barrier = f"https://example.org/barrier?{next(_barriers)}"
    engine.run(activation("link", barrier), f"navigate-user {barrier}")
    wait_for(lambda: barrier in executed(engine), "the barrier's hand-off")
    return [url for url in executed(engine) if "/barrier?" not in url]


def question(wine, program):
    shown = wine.driver("dialog", f"Open {program}?")
    return shown.stdout.splitlines() if shown.returncode == 0 else None


def answer(wine, program, how):
    title = f"Open {program}?"
    shot = os.environ.get("TESK_WINE_SCREENSHOT")
    if shot and not os.path.exists(shot):  # for a person to look at, when asked for
        subprocess.run(["import", "-window", "root", shot], env=wine.env, check=False)
    done = wine.driver("press", title, "Open") if how == "open" else wine.driver("key", title, how)
    assert done.returncode == 0
    wait_for(lambda: question(wine, program) is None, "the question to close")


@pytest.mark.parametrize("order", ORDERS)
def test_another_program_is_asked_about_and_only_open_hands_the_link_on(engine, wine, program, order):
    before = executed(engine).count(MADE_UP)
    # Return on the default button and Escape are Cancel; each click asks again.
    for how in ("return", "escape", "open"):
        engine.run(activation("link", MADE_UP, order=order), f"navigate-user {MADE_UP}")
        try:
            texts = wait_for(lambda: question(wine, program), "the question", timeout=30)
        except BaseException:
            pytest.fail(f"no question; the program said {engine.diagnostics()}, the engine "
                        f"{[l for l in engine.lines() if 'made-up' in l or 'ShellExecute' in l]}")
        assert TEXT.format(program=program) in texts and "Open" in [t.replace("&", "") for t in texts] \
            and "Cancel" in texts, texts
        answer(wine, program, how)
    assert settled(engine).count(MADE_UP) == before + 1


@pytest.mark.parametrize("report, url, line", [
    ("link", "mailto:team@tesk.app", None),
    ("other", "mailto:team@tesk.app", None),
    ("other", MADE_UP, "only a click on the link itself in the page may open it"),
    *[("link", url, "no page may start the program for this scheme") for url in NEVER],
], ids=["mail-link", "mail-script", "other-by-script", "ms-msdt", "search-ms"])
def test_what_the_top_document_hands_on(engine, wine, program, report, url, line):
    start, before = len(engine.diagnostics()), executed(engine).count(url)
    engine.run(activation(report, url if report == "link" else ""), f"navigate-user {url}")
    assert settled(engine).count(url) - before == (1 if line is None else 0)
    scheme = url.split(":", 1)[0]
    expected = [] if line is None else [f"[tesk] did not open a {scheme}: link: {line}"]
    assert engine.diagnostics()[start:] == expected
    assert question(wine, program) is None


@pytest.mark.parametrize("frame, url, handed", [
    ("https://ads.example/widget", "https://news.example/story", True),
    ("https://ads.example/widget", "mailto:ads@example.com", False),
    ("https://ads.example/widget", MADE_UP, False),
    ("https://ads.example/widget", NEVER[0], False),
    ("https://www.tesk.app/widgets/chart", "mailto:team@tesk.app", True),
    ("https://www.tesk.app/widgets/chart", MADE_UP, False),
], ids=["other-site-web", "other-site-mail", "other-site-made-up", "other-site-ms-msdt", "service-mail",
        "service-made-up"])
def test_a_frames_new_window_request_is_told_apart_by_its_frame(engine, wine, program, frame, url, handed):
    # The top document reported a click on this very link: only the engine's frame info tells
    # that the request came from a frame.
    before = executed(engine).count(url)
    engine.run(activation("link", url), f"new-window-frame {frame} {url}")
    assert settled(engine).count(url) - before == (1 if handed else 0)
    assert question(wine, program) is None


def test_a_network_change_while_the_question_shows_is_acted_on(engine, wine, program):
    # The not-secure page retries on nothing but a network change. The question runs a modal
    # loop, which drops messages posted to the thread itself: the notice must reach a window.
    page = "https://www.tesk.app/watchlist/network-during-question"
    fail_to_not_secure_page(engine, page, "cert")
    engine.run(activation("link", MADE_UP), f"navigate-user {MADE_UP}")
    wait_for(lambda: question(wine, program), "the question")
    start = len(engine.lines())
    engine.run(f"succeed {page}", "network-change")
    engine.wait_line(rf"NavigationStarting \d+ user=0 redirected=0 {re.escape(page)}", start)
    answer(wine, program, "escape")
    # The next change is reported too: none was left half-delivered.
    fail_to_not_secure_page(engine, page, "cert")
    start = len(engine.lines())
    engine.run(f"succeed {page}", "network-change")
    engine.wait_line(rf"NavigationStarting \d+ user=0 redirected=0 {re.escape(page)}", start)
