"""Top-level navigations: the window keeps to the application's pages, everything else goes to
the default URL handler with its exact full URL, and the window keeps its page."""

import pytest

from barrier import wait_for_content
from cases import OTHER_PROGRAM_URLS
from conftest import EXTERNAL_HOST, PORT, shell_windows
from lab import Lab
from server import lab_page

SERVICE = f"http://127.0.0.1:{PORT}"
EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"


@pytest.fixture
def lab(service, store, launch):
    for path in ("/dashboard", "/news/2", "/alerts/save", "/tools/lab"):
        service.html(path, lab_page(path))
    return Lab(service, store, launch())


def requested(store, host, path):
    return [r for r in store.requests if r[0] == host and r[2] == path]


def test_in_app_click_form_post_and_script_navigation_proceed(lab, service, store, desktop):
    lab.point_link_to("/dashboard")
    lab.click()
    store.wait_for(lambda: store.reports_of("early", "/dashboard"), what="/dashboard")

    lab.path = "/dashboard"
    lab.wait_alive()
    lab.js("document.body.insertAdjacentHTML('beforeend', \"<form id='f' method='post' action='/alerts/save'>"
           "<input type='hidden' name='x' value='1'><button style='position:fixed;top:0;left:0;width:100%;"
           "height:100%;z-index:9'>save</button></form>\")")
    lab.click()
    store.wait_for(lambda: store.reports_of("early", "/alerts/save"), what="the form post's page")
    assert [r[1] for r in requested(store, f"127.0.0.1:{PORT}", "/alerts/save")] == ["POST"]

    lab.path = "/alerts/save"
    lab.wait_alive()
    lab.js("location.href = '/news/2'")
    store.wait_for(lambda: store.reports_of("early", "/news/2"), what="the script navigation")
    assert desktop.opened() == []


HANDED_OFF = [
    ("/pricing?plan=pro#faq", f"{SERVICE}/pricing?plan=pro#faq"),
    ("/", f"{SERVICE}/"),
    (f"{EXTERNAL}/article?id=7&x=%20y#comments", f"{EXTERNAL}/article?id=7&x=%20y#comments"),
    *[(url, url) for url in OTHER_PROGRAM_URLS],
    ("tesk://open?path=/watchlist#x", "tesk://open?path=/watchlist#x"),
]


def test_clicked_links_outside_the_app_go_to_the_default_handler(lab, store, desktop):
    for count, (href, expected) in enumerate(HANDED_OFF, start=1):
        mark = lab.mark()
        lab.point_link_to(href)
        lab.click()
        assert desktop.wait_opened(count)[-1] == expected
        assert lab.stays(mark)
    # A clicked link is decided before any request leaves the shell.
    assert requested(store, f"127.0.0.1:{PORT}", "/pricing?plan=pro") == []
    assert requested(store, f"127.0.0.1:{PORT}", "/") == []
    assert [r for r in store.requests if r[0].startswith(EXTERNAL_HOST)] == []
    assert len(shell_windows()) == 1


def test_script_navigation_to_another_site_is_handed_off_and_the_window_stays(lab, desktop):
    mark = lab.mark()
    lab.js(f"location.href = '{EXTERNAL}/news?from=script#top'")
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/news?from=script#top"]
    assert lab.stays(mark)


def test_in_app_page_redirected_to_another_site_hands_off_the_redirect(lab, service, store, desktop):
    service.redirect("/watchlist/connect", f"{EXTERNAL}/oauth/authorize?client=tesk&state=abc")
    mark = lab.mark()
    lab.point_link_to("/watchlist/connect")
    lab.click()
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/oauth/authorize?client=tesk&state=abc"]
    assert lab.stays(mark)

    # The same when a script starts the navigation.
    mark = lab.mark()
    lab.js("location.href = '/watchlist/connect'")
    assert desktop.wait_opened(2)[-1] == f"{EXTERNAL}/oauth/authorize?client=tesk&state=abc"
    assert lab.stays(mark)


def test_an_in_app_link_redirected_twice_to_another_site_never_reaches_that_site(lab, service, external, store,
                                                                                 desktop):
    # The top document's own link is known to be top-level at each of its redirects, so the
    # last hop is judged before its request leaves.
    service.redirect("/news/moved", "/dashboard/moved")
    service.redirect("/dashboard/moved", f"{EXTERNAL}/landing?from=tesk")
    external.html("/landing", lab_page("/landing"))
    mark = lab.mark()
    lab.point_link_to("/news/moved")
    lab.click()
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/landing?from=tesk"]
    assert lab.stays(mark)
    assert requested(store, f"127.0.0.1:{PORT}", "/dashboard/moved")
    # The page was still answering after the hand-off: anything sent to the other site would
    # have been recorded by now.
    assert requested(store, f"{EXTERNAL_HOST}:{PORT}", "/landing?from=tesk") == []
    assert desktop.opened() == [f"{EXTERNAL}/landing?from=tesk"]


def test_the_embedded_offline_page_loads_in_the_window(lab, store, desktop):
    lab.point_link_to("tesk-local://tesk.localhost/index.html")
    lab.click()
    wait_for_content(store, {"href": "tesk-local://tesk.localhost/index.html",
                             "heading": "Tesk can't reach the network", "buttons": ["Try again"]})
    assert desktop.opened() == []
