"""A page the server has not answered, through the real tesk.exe over the stand-in engine,
which holds a navigation on command: the window says it is connecting (its own page where no
page of the web shows, a line over one that does), and stops the navigation as not answering
after the product's 30 s."""

import re

import pytest

from conftest import wait_for
from test_webview2_backend import OFFLINE_PAGE, engine  # noqa: F401 (a fixture)

CONNECTING = "Connecting to Tesk\u2026"
NOT_ANSWERING_PAGE = f"{OFFLINE_PAGE}?reason=not-answering"


def sign(wine):
    """Which sign shows, if any: 'page', 'line' or None, and its text."""
    for name, window_class in (("page", "TeskConnecting"), ("line", "TeskProgressLine")):
        shown = wine.driver("shown", window_class)
        if shown.returncode == 0:
            return name, shown.stdout.strip()
    return None


def no_sign_after_its_wait(engine, wine):  # noqa: F811
    # The window's 1 s wait has run by the time a longer timer of the same thread has.
    engine.run("after 1500")
    return sign(wine) is None


@pytest.mark.parametrize("showing", ["a page", "the offline page"])
def test_a_late_answer_shows_the_sign_then_the_page(engine, wine, showing):  # noqa: F811
    page = f"https://www.tesk.app/news/late-{showing.replace(' ', '-')}"
    if showing == "the offline page":
        engine.fail_to_offline_page("https://www.tesk.app/news/unreachable")
    start = len(engine.lines())
    engine.run(f"hold {page}", f"navigate-user {page}")
    expected = ("line" if showing == "a page" else "page", CONNECTING)
    assert wait_for(lambda: sign(wine), "the connecting sign") == expected
    engine.run(f"release {page}")
    assert engine.wait_line(rf"ContentLoading \d+ {re.escape(page)}", start)
    assert wait_for(lambda: sign(wine) is None, "the sign gone")
    assert not [l for l in engine.lines()[start:] if OFFLINE_PAGE in l]


def test_an_answer_at_once_shows_no_sign(engine, wine):  # noqa: F811
    start = len(engine.lines())
    engine.run("navigate-user https://www.tesk.app/news/at-once")
    engine.wait_line(r"ContentLoading \d+ https://www.tesk.app/news/at-once", start)
    assert no_sign_after_its_wait(engine, wine)


def test_a_service_that_never_answers_gets_the_not_answering_page_and_a_recheck(engine, wine):  # noqa: F811
    page = "https://www.tesk.app/news/never"
    engine.fail_to_offline_page("https://www.tesk.app/news/unreachable-first")
    start = len(engine.lines())
    engine.run(f"hold {page}", f"navigate-user {page}")
    assert wait_for(lambda: sign(wine), "the connecting page") == ("page", CONNECTING)
    engine.wait_line(rf"WebResourceRequested {re.escape(NOT_ANSWERING_PAGE)} 200", start)
    lines = engine.lines()[start:]
    assert "Stop" in lines
    assert [l for l in engine.diagnostics() if "did not answer" in l] == [
        f"[tesk] {page} did not answer in 30 s; showing the offline page and trying again"]
    assert sign(wine) is None

    # The service answers again: the recheck, 2 s later, brings the page.
    start = len(engine.lines())
    engine.run(f"release {page}")
    engine.wait_line(rf"ContentLoading \d+ {re.escape(page)}", start)
