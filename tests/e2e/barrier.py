"""Barriers for checks that something did not happen: a round trip through the page and the
shell that comes after the event under test, so that once it is back, whatever the event set
off has been decided."""

import itertools
import time

import dbus

from conftest import PORT
from server import BARRIER_FUNCTION

SERVICE = f"http://127.0.0.1:{PORT}"
_ids = itertools.count(1)


def evaluate(script):
    """Runs a script in the main window's top-level document, whatever page it shows, through
    the end-to-end build's action on the session bus."""
    shell = dbus.SessionBus().get_object("com.halvane.desktop", "/com/halvane/desktop")
    shell.Activate("e2e-evaluate", [dbus.String(script, variant_level=1)], dbus.Dictionary({}, signature="sv"),
                   dbus_interface="org.gtk.Actions")


def page_barrier(store, desktop):
    """Waits until the window's page has been through the barrier, and until every program the
    shell handed a URL to by then has recorded it. The shell handles a launch's link, a loaded
    page's events and the evaluation in the order they reach it, so this comes after them.
    Returns the barrier's report (href, hash) from whatever page the window shows."""
    ident = next(_ids)
    mark = len(store.reports)
    evaluate(f"{BARRIER_FUNCTION}__barrier({{id: {ident}}}, {SERVICE!r});")
    report = store.wait_for(lambda: [r for r in store.reports[mark:] if r.get("event") == "barrier"
                                     and r.get("id") == ident], what="the page barrier")[0]
    desktop.wait_handlers_done()
    return report


def wait_for_content(store, expected, timeout=20.0):
    """Waits until the window's page, whatever it is, has loaded and reads as `expected`: a dict
    of href, heading (the first shown h1's text) and buttons (their texts). Asks again until it does,
    since a page still loading may not answer."""
    script = ("fetch(%r + '/__report', {method: 'POST', mode: 'no-cors', body: JSON.stringify({"
              "event: 'content', id: %d, ready: document.readyState, href: location.href,"
              "heading: (Array.from(document.querySelectorAll('h1')).find(function (h) {"
              "  return h.getClientRects().length > 0; }) || {}).textContent || null,"
              "buttons: Array.from(document.querySelectorAll('button'), function (b) { return b.textContent; })})});")
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        ident = next(_ids)
        evaluate(script % (SERVICE, ident))
        try:
            seen = store.wait_for(lambda: [r for r in store.reports if r.get("event") == "content"
                                           and r.get("id") == ident], timeout=1.0, what="the page's content")[0]
        except AssertionError:
            continue
        shown = {k: seen[k] for k in expected}
        if seen["ready"] == "complete" and shown == expected:
            return
    raise AssertionError(f"the page did not show {expected}; last seen {seen}")
