"""Pages with embedded third-party frames: a gesture in the top document that navigates a frame
loads the frame, frames never reach the default handler nor switch off the top document's
links, frames cannot replace the main window's page through new-window requests, and one
click opens at most one new window."""

import subprocess
import time

import pytest

from conftest import EXTERNAL_HOST, PORT, shell_windows
from desktop_tools import activate
from lab import Lab
from server import page

SERVICE = f"http://127.0.0.1:{PORT}"
EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
FULL = "position:fixed;top:0;left:0;right:0;bottom:0;display:block;width:100%;height:100%"
# Frames sit at the right edge; the lab's link covers the rest of the window.
FRAME_STYLE = "position:fixed;right:0;top:0;width:300px;height:300px;z-index:10;border:0"
IN_FRAME = (1440 - 150, 150)


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


def add_frame(lab, src, extra=""):
    lab.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe name='f' {extra} src='{src}' "
           f"style='{FRAME_STYLE}'></iframe>\")")


def external_requests(store, path):
    return [r for r in store.requests if r[0].startswith(EXTERNAL_HOST) and r[2] == path]


def tesk_lines(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk]")]


# A click in the top document that navigates the frame named "f".
FRAME_TARGETS = {
    "iframe.src": dict(onclick=f"function (e) {{ e.preventDefault(); "
                               f"document.querySelector('iframe').src = '{EXTERNAL}/b?how=src'; }}"),
    "link target=f": dict(href=f"{EXTERNAL}/b?how=link", target="f"),
    "form target=f": dict(form=True),
    "frames.f.location": dict(onclick=f"function (e) {{ e.preventDefault(); frames.f.location = '{EXTERNAL}/b?how=loc'; }}"),
}


@pytest.mark.parametrize("how", FRAME_TARGETS)
def test_a_top_document_click_that_navigates_a_frame_loads_the_frame(lab, external, store, desktop, how):
    external.html("/a", page(title="Chart A"))
    external.html("/b", page(title="Chart B"))
    add_frame(lab, f"{EXTERNAL}/a")
    store.wait_for(lambda: store.reports_of("load", "/a"), what="the frame's first page")
    case = FRAME_TARGETS[how]
    if case.get("form"):
        lab.js("document.body.insertAdjacentHTML('beforeend', \"<form target='f' method='get' "
               f"action='{EXTERNAL}/b'><input type='hidden' name='how' value='form'>"
               f"<button style='{FULL};z-index:9'>show B</button></form>\")")
    else:
        lab.point_link_to(case.get("href", "#"), target=case.get("target"), onclick=case.get("onclick"))
    mark = lab.mark()
    lab.click(x=500)
    store.wait_for(lambda: store.reports_of("load", "/b"), what="the frame to load B")
    assert lab.stays(mark)
    assert desktop.opened() == []


@pytest.mark.parametrize("href, path", [("mailto:frame@example.com", None), (f"{EXTERNAL}/c?sandboxed=1", "/c?sandboxed=1")])
def test_a_click_in_a_sandboxed_frame_stays_in_the_frame(lab, external, store, desktop, href, path):
    # Scripts are disabled in the frame: nothing of ours or the page's runs there.
    external.html("/links", page(title="Links", body=f"<a href='{href}' style='{FULL}'>link</a>"))
    external.html("/c", page(title="C"))
    add_frame(lab, f"{EXTERNAL}/links", extra="sandbox")
    store.wait_for(lambda: external_requests(store, "/links"), what="the sandboxed frame")
    time.sleep(0.5)
    mark = lab.mark()
    lab.click(*IN_FRAME)
    if path:
        store.wait_for(lambda: external_requests(store, path), what="the link to load in the frame")
    assert lab.stays(mark)
    assert desktop.opened() == []


def test_a_frame_dispatching_events_to_itself_does_not_switch_off_the_top_documents_links(lab, external, store, desktop):
    external.html("/noisy", page(title="Noisy", head="<script>setInterval(function () {"
                                 "document.dispatchEvent(new MouseEvent('click', {bubbles: true}));"
                                 "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', bubbles: true}));"
                                 "}, 100);</script>"))
    add_frame(lab, f"{EXTERNAL}/noisy")
    store.wait_for(lambda: store.reports_of("load", "/noisy"), what="the noisy frame")
    time.sleep(0.5)
    for count, href in enumerate(["mailto:team@tesk.app", f"{EXTERNAL}/out?x=1", "tel:+15551234567"], start=1):
        mark = lab.mark()
        lab.point_link_to(href)
        lab.click(x=500)
        assert desktop.wait_opened(count)[-1] == href
        assert lab.stays(mark)
    # Decided before a request left: the external site never saw the click.
    assert external_requests(store, "/out?x=1") == []


def test_a_click_in_a_frame_does_not_drop_the_next_top_document_link(lab, external, store, desktop):
    external.html("/widget", page(title="Widget", body=f"<div style='{FULL};background:#456'>widget</div>"))
    add_frame(lab, f"{EXTERNAL}/widget")
    store.wait_for(lambda: store.reports_of("load", "/widget"), what="the widget frame")
    lab.point_link_to("mailto:team@tesk.app?subject=Hi")
    for count in (1, 2, 3):
        mark = lab.mark()
        started = time.monotonic()
        lab.click(*IN_FRAME)  # a real click inside the frame ...
        lab.click(x=500)      # ... then, well within 1.5 s, one on the top document's link
        assert time.monotonic() - started < 1.5
        assert desktop.wait_opened(count)[-1] == "mailto:team@tesk.app?subject=Hi"
        assert lab.stays(mark)


DATA_PAGE = "data:text/html,<h1>Sign in to Tesk</h1><p>Password <input type=password>"
# (where the click is, what window.open is given)
HOSTLESS_NEW_WINDOWS = [
    ("frame", repr(DATA_PAGE)),
    ("frame", "'about:blank'"),
    ("frame", ""),
    ("top", "''"),
    ("top", "'about:blank'"),
]


@pytest.mark.parametrize("where, argument", HOSTLESS_NEW_WINDOWS)
def test_a_hostless_new_window_request_leaves_the_main_window_alone(lab, external, store, desktop, where, argument):
    opener = f"function (e) {{ e.preventDefault(); window.open({argument}); }}"
    if where == "frame":
        external.html("/opener", page(title="Opener", body=f"<a id='o' href='#' style='{FULL}'>open</a>",
                                      head=f"<script>addEventListener('DOMContentLoaded', function () {{"
                                           f"document.getElementById('o').onclick = {opener}; }});</script>"))
        add_frame(lab, f"{EXTERNAL}/opener")
        store.wait_for(lambda: store.reports_of("load", "/opener"), what="the opener frame")
        mark = lab.mark()
        lab.click(*IN_FRAME)
    else:
        lab.point_link_to("#", onclick=opener)
        mark = lab.mark()
        lab.click(x=500)
    assert lab.stays(mark)
    assert desktop.opened() == []
    assert len(shell_windows()) == 1


def test_one_click_opens_at_most_one_new_window(lab, desktop):
    flood = (f"function (e) {{ e.preventDefault(); for (var i = 0; i < 50; i++) "
             f"window.open('{EXTERNAL}/popup?i=' + i); }}")
    lab.point_link_to("#", onclick=flood)
    mark = lab.mark()
    lab.click(x=500)
    assert desktop.wait_opened(1) == [f"{EXTERNAL}/popup?i=0"]
    assert lab.stays(mark)
    assert desktop.opened() == [f"{EXTERNAL}/popup?i=0"]
    assert len([line for line in tesk_lines(lab.shell) if "pop-up" in line]) == 1, lab.shell.stderr()

    # The next click is a new gesture: it gets its own window, and its own line.
    lab.click(x=500)
    assert desktop.wait_opened(2)[-1] == f"{EXTERNAL}/popup?i=0"
    assert lab.stays(mark)
    assert len(desktop.opened()) == 2
    assert len([line for line in tesk_lines(lab.shell) if "pop-up" in line]) == 2, lab.shell.stderr()


def test_a_top_document_link_activated_from_the_keyboard_is_handed_off(lab, external, store, desktop):
    external.html("/widget", page(title="Widget"))
    add_frame(lab, f"{EXTERNAL}/widget")
    store.wait_for(lambda: store.reports_of("load", "/widget"), what="the widget frame")
    for count, href in enumerate(["mailto:team@tesk.app", f"{EXTERNAL}/kbd?x=1"], start=1):
        lab.point_link_to(href)
        lab.js("document.getElementById('go').focus()")
        mark = lab.mark()
        activate(lab.win)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        assert desktop.wait_opened(count)[-1] == href
        assert lab.stays(mark)
    assert external_requests(store, "/kbd?x=1") == []
