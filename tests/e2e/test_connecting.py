"""A page the service has not answered yet: the window says it is connecting (a page of its
own before any page shows, a line over one that does), and a service that never answers
reaches the offline page with its own words after the end-to-end build's 6 s limit."""

import threading
import time

import pytest

from a11y import shows
from barrier import page_barrier, wait_for_content
from conftest import PORT
from desktop_tools import keep_screenshot, wait_until
from lab import Lab
from server import lab_page

CONNECTING = "Connecting to Tesk\u2026"
LIMIT_S = 6
# The shell with its accessibility bridge, which the other tests leave off.
ACCESSIBLE = {"NO_AT_BRIDGE": "0"}


def answering(page_html, after=None, delay=0.0):
    """A route that answers with the page once the event is set (if any) and the delay passed.
    Until then the server holds the connection open and sends nothing."""
    def route(handler, method, body):
        if after is not None:
            after.wait(timeout=120)
        time.sleep(delay)
        return 200, {"Content-Type": "text/html; charset=utf-8"}, page_html
    return route


def signs(shell):
    """The named parts the window showed and hid, in order, as the end-to-end build reports them."""
    return [line.split("] ", 1)[1] for line in shell.stderr().splitlines()
            if line.startswith(("[e2e] shown: tesk-", "[e2e] hidden: tesk-"))]


@pytest.fixture
def held():
    release = threading.Event()
    yield release
    release.set()  # lets the server's threads go


def test_a_service_that_never_answers_is_told_as_such_until_it_answers(service, store, launch, held):
    service.routes["/auth"] = answering(lab_page("/auth"), after=held)
    shell = launch(extra_env=ACCESSIBLE)
    win = shell.window()
    wait_until(lambda: shows(shell.proc.pid, "label", CONNECTING), timeout=10, what="the connecting page")
    assert "[tesk]" not in shell.stderr()  # still waiting, not yet given up
    keep_screenshot(win, "connecting")

    wait_for_content(store, {"heading": "Tesk is not answering", "buttons": ["Try again"]}, timeout=30)
    keep_screenshot(win, "not-answering")
    lines = [l for l in shell.stderr().splitlines() if l.startswith("[tesk]")]
    assert lines == [f"[tesk] http://127.0.0.1:{PORT}/auth did not answer in {LIMIT_S} s; "
                     "showing the offline page and trying again"], lines
    assert not shows(shell.proc.pid, "label", CONNECTING)

    held.set()  # the service answers from now on: a recheck brings the page
    store.wait_for(lambda: store.reports_of("alive", "/auth"), timeout=30, what="the start page after a recheck")


def test_a_service_that_answers_late_shows_connecting_then_the_page(service, store, launch):
    service.routes["/auth"] = answering(lab_page("/auth"), delay=3)
    shell = launch(extra_env=ACCESSIBLE)
    shell.window()
    wait_until(lambda: shows(shell.proc.pid, "label", CONNECTING), timeout=10, what="the connecting page")
    store.wait_for(lambda: store.reports_of("alive", "/auth"), what="the start page")
    wait_until(lambda: signs(shell)[-1:] == ["hidden: tesk-connecting-page"], what="the connecting page gone")
    page_barrier(store, shell.desktop)
    assert signs(shell) == ["shown: tesk-connecting-page", "hidden: tesk-connecting-page"]
    assert "[tesk]" not in shell.stderr()


def test_a_page_that_answers_at_once_shows_nothing_of_it(service, store, launch):
    # After the start, whose first load may take longer than a second on a busy machine.
    service.html("/dashboard", lab_page("/dashboard"))
    lab = Lab(service, store, launch(extra_env=ACCESSIBLE))
    before = signs(lab.shell)
    lab.point_link_to("/dashboard")
    lab.click()
    lab.path = "/dashboard"
    lab.wait_alive()
    page_barrier(store, lab.shell.desktop)
    assert signs(lab.shell) == before


def test_a_slow_page_from_a_shown_page_gets_the_line_and_no_text(service, store, launch, held):
    service.routes["/dashboard"] = answering(lab_page("/dashboard"), after=held)
    lab = Lab(service, store, launch(extra_env=ACCESSIBLE))
    lab.point_link_to("/dashboard")
    lab.click()
    wait_until(lambda: shows(lab.shell.proc.pid, "progress bar", CONNECTING), timeout=10, what="the progress line")
    keep_screenshot(lab.win, "progress-line")
    assert not shows(lab.shell.proc.pid, "label", CONNECTING)
    assert signs(lab.shell) == ["shown: tesk-progress-line"]

    held.set()
    lab.path = "/dashboard"
    lab.wait_alive()
    page_barrier(store, lab.shell.desktop)
    assert signs(lab.shell) == ["shown: tesk-progress-line", "hidden: tesk-progress-line"]


def test_a_deep_link_during_the_wait_loads_its_page(service, store, launch, desktop, held):
    service.routes["/auth"] = answering(lab_page("/auth"), after=held)
    service.html("/watchlist", lab_page("/watchlist"))
    shell = launch(extra_env=ACCESSIBLE)
    shell.window()
    wait_until(lambda: shows(shell.proc.pid, "label", CONNECTING), timeout=10, what="the connecting page")
    from test_deep_links import second_launch
    status, _ = second_launch(desktop, "tesk://open?path=/watchlist")
    assert status == 0
    store.wait_for(lambda: store.reports_of("alive", "/watchlist"), what="the link's page")
    page_barrier(store, desktop)
    assert signs(shell)[-1] == "hidden: tesk-connecting-page"
    assert "did not answer" not in shell.stderr()
