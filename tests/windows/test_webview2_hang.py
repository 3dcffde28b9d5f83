"""A page that stops answering, through the real tesk.exe over the stand-in engine: unresponsive
reports at either cadence the reference allows lead to the question (a task dialog), whose
"Reload" reloads the page, and a new web view when the reload brings no answer."""

import re

import pytest

from conftest import wait_for
from test_webview2_backend import START_PAGE, engine  # noqa: F401 (a fixture)

HEADING = "Tesk's page is not responding"
TEXT = "You can wait for it, or reload it. Reloading may lose what you typed on the page."


def question(wine):
    """The question's texts while it shows, else None."""
    shown = wine.driver("dialog", "Tesk")
    return shown.stdout.splitlines() if shown.returncode == 0 else None


def hang_lines(engine):  # noqa: F811
    return [line for line in engine.diagnostics() if line.startswith("[tesk] the page ")]


def wait_gone(wine):
    wait_for(lambda: question(wine) is None, "the question to close", timeout=40)


@pytest.mark.parametrize("every, ends", [
    (15, "reload"),             # the concept guide's example cadence: the old rule never fired
    (5, "reload, no answer"),   # the reload leaves it hung: a new web view after 5 s
    (15, "the page answers"),   # the question goes by itself
])
def test_a_hung_page_is_asked_about_and_recovered(engine, wine, every, ends):  # noqa: F811
    start = len(engine.lines())
    lines_before = len(hang_lines(engine))
    engine.run(f"hang {every}" + (" stuck" if ends == "reload, no answer" else ""))
    texts = wait_for(lambda: question(wine), "the question", timeout=40)
    assert texts[0] == "Tesk" and HEADING in texts and TEXT in texts, texts
    assert [t.replace("&", "") for t in texts if t.replace("&", "") in ("Wait", "Reload")] == ["Wait", "Reload"]
    lines = engine.lines()[start:]
    assert "ProcessFailed 2" in lines
    assert "ExecuteScript 0" in lines  # the probe that tells when the page answers again

    if ends == "the page answers":
        engine.run("answer")
        wait_gone(wine)
        engine.run("mark")
        new = hang_lines(engine)[lines_before:]
        assert len(new) == 1 and re.fullmatch(
            r"\[tesk\] the page https://www\.tesk\.app/\S+ did not answer for \d+ s, then answered again", new[0]), new
        assert not [l for l in engine.lines()[start:] if l.startswith(("Reload", "Navigate", "Controller.Close"))]
        return

    at = len(engine.lines())
    assert wine.driver("press", "Tesk", "Reload").returncode == 0
    wait_gone(wine)
    reload = engine.wait_line(r"Reload https://www\.tesk\.app/\S+", at)
    if ends == "reload":
        loaded = engine.wait_line(r"NavigationStarting (\d+) user=\d redirected=0 https://www\.tesk\.app/\S+", at)
        engine.wait_line(rf"NavigationCompleted {loaded.split()[1]} success=1 status=0 http=200", at)
        assert not [l for l in engine.lines()[at:] if l.startswith("Controller.Close")]
    else:
        engine.wait_line(r"Reload on a page that is not answering: nothing happens", at)
        # No answer within 5 s: a new web view, as after the browser process's exit, on the same page.
        engine.wait_line("Controller.Close", at)
        engine.wait_line(r"CreateCoreWebView2Controller", at)
        page = reload.split(" ", 1)[1]
        loaded = engine.wait_line(rf"NavigationStarting (\d+) user=\d redirected=0 {re.escape(page)}", at)
        engine.wait_line(rf"NavigationCompleted {loaded.split()[1]} success=1 status=0 http=200", at)
    new = hang_lines(engine)[lines_before:]
    assert re.fullmatch(r"\[tesk\] the page https://www\.tesk\.app/\S+ did not answer for \d+ s; reloading it, as "
                        r"the user chose", new[0]), new
    assert len(new) == (1 if ends == "reload" else 2), new


def test_a_hang_the_engine_never_reports_is_asked_about(engine, wine):  # noqa: F811
    # A loop from a timer: no unresponsive report ever comes, only the window's own question
    # to the page goes unanswered.
    start = len(engine.lines())
    engine.run("hang-unreported")
    texts = wait_for(lambda: question(wine), "the question", timeout=40)
    assert HEADING in texts, texts
    assert not [l for l in engine.lines()[start:] if l.startswith("ProcessFailed")]
    engine.run("answer")
    wait_gone(wine)
