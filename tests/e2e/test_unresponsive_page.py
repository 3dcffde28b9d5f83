"""A page that stops answering, on the real engine: WebKit marks its process unresponsive when
input goes unanswered; the shell then asks the user over the window whether to wait or reload,
and a deep link, "Show Tesk" and Quit keep working meanwhile."""

import re
import time

import pytest

from conftest import PORT, shell_windows
from desktop_tools import activate, geometry, is_minimized, run, wait_until
from lab import Lab
from panel import menu_event
from server import lab_page
from test_deep_links import second_launch
from test_tray import item_ids, started, watcher  # noqa: F401 (a fixture)

SERVICE = f"http://127.0.0.1:{PORT}"
QUESTION = ("[e2e] dialog: Tesk's page is not responding|You can wait for it, or reload it. Reloading may lose "
            "what you typed on the page.|_Wait|_Reload")
FOREVER = "for (;;) {}"
FOUR_SECONDS = "var t = Date.now(); while (Date.now() - t < 4000) {} __report({event: 'answered'});"


def hang_after_click(lab, body):
    """The page's next click runs `body` and, for as long as it runs, answers nothing. Returns
    when the click was made (the monotonic clock)."""
    lab.js("document.getElementById('go').onclick = function (e) { e.preventDefault(); " + body + " };")
    activate(lab.win)
    x, y, _, _ = geometry(lab.win)
    run("xdotool", "mousemove", str(x + 700), str(y + 450))
    clicked = time.monotonic()
    run("xdotool", "click", "1")
    return clicked


def questions(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[e2e] dialog")]


def wait_for_question(shell, count, timeout=40.0):
    wait_until(lambda: len([q for q in questions(shell) if q != "[e2e] dialog gone"]) >= count, timeout=timeout,
               what=f"question {count} about the page")
    shown = [q for q in questions(shell) if q != "[e2e] dialog gone"]
    assert shown[count - 1] == QUESTION
    assert shown[count:] == []


def question_window(main):
    """The question's window: the shell's one visible window besides its main window."""
    found = []
    wait_until(lambda: found.extend(w for w in shell_windows() if w != main) or found, what="the question's window")
    return found[0]


def answer(shell, main, key):
    """Answers the question the way a person would: its access key (Alt+W, Alt+R)."""
    dialog = question_window(main)
    run("xdotool", "windowactivate", "--sync", dialog)
    gone = questions(shell).count("[e2e] dialog gone")
    run("xdotool", "key", "--clearmodifiers", key)
    wait_until(lambda: questions(shell).count("[e2e] dialog gone") > gone, what="the question to close")


def hang_lines(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk] the page ")]


def page_requests(store, path):
    with store.cond:
        return [r for r in store.requests if r[0] == f"127.0.0.1:{PORT}" and r[1] == "GET" and r[2] == path]


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


def test_wait_asks_again_and_reload_brings_the_page_back_once(lab, store):
    clicked = hang_after_click(lab, FOREVER)
    wait_for_question(lab.shell, 1)
    asked_after = time.monotonic() - clicked
    answer(lab.shell, lab.win, "alt+w")
    wait_for_question(lab.shell, 2)  # the end-to-end build asks again 3 s after Wait

    loads = len(page_requests(store, "/auth"))
    mark = lab.mark()
    answer(lab.shell, lab.win, "alt+r")
    lab.wait_alive(since=mark)
    lab.js("__report({event: 'answers'})")  # a script runs in the reloaded page
    lab.barrier()
    assert len(page_requests(store, "/auth")) == loads + 1
    assert shell_windows() == [lab.win]
    lines = hang_lines(lab.shell)
    assert len(lines) == 1 and re.fullmatch(
        rf"\[tesk\] the page {re.escape(SERVICE)}/auth did not answer for \d+ s; reloading it, as the user chose",
        lines[0]), lines
    # The shell's own rule: not counted as a crash, so no crash line either.
    assert "crashed" not in lab.shell.stderr()
    print(f"the question came {asked_after:.1f} s after the click")


def test_a_page_that_hangs_again_after_its_reload_is_asked_about_again(lab, store):
    hang_after_click(lab, FOREVER)
    wait_for_question(lab.shell, 1)
    mark = lab.mark()
    answer(lab.shell, lab.win, "alt+r")
    lab.wait_alive(since=mark)
    hang_after_click(lab, FOREVER)  # the reloaded page hangs the same way
    wait_for_question(lab.shell, 2)
    assert len(hang_lines(lab.shell)) == 1  # the first hang's reload; the second is still asked about


# Hangs WebKit never reports: the loop starts after the click's handler has returned, with no
# input waiting. The window's own question to the page goes unanswered instead.
@pytest.mark.parametrize("start", [
    "setTimeout(function () { for (;;) {} }, 50)",
    "fetch('/__report', {method: 'POST', body: '{}'}).then(function () { for (;;) {} })",
], ids=["from a timer", "from a network callback"])
def test_a_hang_outside_an_input_handler_is_asked_about(lab, start):
    hang_after_click(lab, start)
    # A question left 5 s unanswered is the first sign; the user is asked 10 s after it.
    wait_for_question(lab.shell, 1, timeout=40)


def test_a_page_busy_for_four_seconds_is_not_asked_about(lab, store):
    hang_after_click(lab, FOUR_SECONDS)
    store.wait_for(lambda: store.reports_of("answered"), what="the page to answer again")
    # The shell's hang is over once it says so: nothing is left that could ask later.
    wait_until(lambda: hang_lines(lab.shell), timeout=15, what="the hang's line")
    assert questions(lab.shell) == []
    lab.barrier()
    assert re.fullmatch(rf"\[tesk\] the page {re.escape(SERVICE)}/auth did not answer for \d s, then answered again",
                        hang_lines(lab.shell)[0]), hang_lines(lab.shell)
    assert questions(lab.shell) == []
    assert shell_windows() == [lab.win]


def test_a_deep_link_during_a_hang_loads_its_page_on_reload(lab, service, store, desktop):
    service.html("/watchlist", lab_page())
    hang_after_click(lab, FOREVER)
    wait_for_question(lab.shell, 1)
    status, _ = second_launch(desktop, "tesk://open?path=/watchlist")
    assert status == 0
    loads = len(page_requests(store, "/auth"))
    answer(lab.shell, lab.win, "alt+r")
    lab.path = "/watchlist"
    lab.wait_alive()
    lab.barrier()
    assert len(page_requests(store, "/auth")) == loads  # the link's page, not the hung one again
    assert len(page_requests(store, "/watchlist")) == 1


def test_show_and_quit_work_while_the_question_is_asked(service, store, launch, watcher):  # noqa: F811
    service.html("/auth", lab_page())
    shell, win, service_name, menu_path = started(launch, store, watcher())
    lab = Lab(service, store, shell)
    hang_after_click(lab, FOREVER)
    wait_for_question(shell, 1)
    run("xdotool", "windowminimize", "--sync", win)
    wait_until(lambda: is_minimized(win), what="minimizing")
    ids = item_ids(service_name, menu_path)
    menu_event(service_name, menu_path, ids["Show Tesk"])
    wait_until(lambda: not is_minimized(win), what="the window to come back")
    menu_event(service_name, menu_path, ids["Quit Tesk"])
    assert shell.wait(timeout=15) == 0
