"""Barriers for checks that something did not happen: a round trip through the page and the
shell that comes after the event under test, so that once it is back, whatever the event set
off has been decided."""

import itertools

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
