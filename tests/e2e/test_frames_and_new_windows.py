"""Frames load untouched and never reach the default handler; requests for new windows never
open one: in-app pages load in the main window, anything else goes to the default handler."""

import pytest

from conftest import EXTERNAL_HOST, PORT, shell_windows
from lab import Lab
from server import LAB_BODY, page

SERVICE = f"http://127.0.0.1:{PORT}"
EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


def test_frames_from_other_sites_load_untouched(lab, external, store, desktop):
    external.html("/embed/chart", page(title="Chart"))
    external.html("/embed/video", page(title="Video", head="<script>addEventListener('load', function () {"
                                       "setTimeout(function () { location.href = '/embed/video/2'; }, 100); });</script>"))
    external.html("/embed/video/2", page(title="Video 2"))
    external.redirect("/embed/widget", f"{EXTERNAL}/embed/widget/signed-in?x=1")
    external.html("/embed/widget/signed-in", page(title="Widget"))
    # A frame the user clicks in: its own link navigates the frame, not the window.
    external.html("/embed/clickable", page(title="Clickable", body=LAB_BODY.replace("href='#'", "href='/embed/clicked'")))
    external.html("/embed/clicked", page(title="Clicked"))
    # Frames that try to hand URLs to other programs on their own.
    for name, target in (("mailer", "mailto:ads@example.com"), ("linker", "tesk://open?path=/account")):
        external.html(f"/embed/{name}", page(title=name, head="<script>addEventListener('load', function () {"
                                             f"setTimeout(function () {{ location.href = '{target}'; }}, 100); }});</script>"))

    frames = ["/embed/chart", "/embed/video", "/embed/widget", "/embed/clickable", "/embed/mailer", "/embed/linker"]
    html = "".join(f"<iframe src='{EXTERNAL}{f}' style='position:fixed;left:{i % 4 * 300}px;top:{i // 4 * 320}px;width:280px;"
                   f"height:300px;z-index:5'></iframe>" for i, f in enumerate(frames))
    mark = lab.mark()
    lab.js(f"document.body.insertAdjacentHTML('beforeend', {html!r})")
    for path in ("/embed/chart", "/embed/video/2", "/embed/widget/signed-in", "/embed/clickable",
                 "/embed/mailer", "/embed/linker"):
        store.wait_for(lambda: store.reports_of("load", path), what=f"the frame {path}")

    lab.click(x=3 * 300 + 140, y=150)  # inside the clickable frame
    store.wait_for(lambda: store.reports_of("load", "/embed/clicked"), what="the clicked frame")
    assert lab.stays(mark)
    assert desktop.opened() == []


def test_new_windows_never_open(lab, service, store, desktop):
    service.html("/news/1", page(title="News 1"))
    cases = [
        # (how, href, target/onclick) -> handed off or loaded in the main window
        ("target=_blank external", f"{EXTERNAL}/out?a=1#b", "_blank", None),
        ("window.open external", f"{EXTERNAL}/popup?x=2", None, f"function (e) {{ e.preventDefault(); window.open('{EXTERNAL}/popup?x=2'); }}"),
        ("ctrl-click external", f"{EXTERNAL}/ctrl", None, None),
        ("shift-click external", f"{EXTERNAL}/shift", None, None),
    ]
    for count, (how, href, target, onclick) in enumerate(cases, start=1):
        mark = lab.mark()
        lab.point_link_to(href, target=target, onclick=onclick)
        modifiers = ("ctrl",) if how.startswith("ctrl") else ("shift",) if how.startswith("shift") else ()
        lab.click(modifiers=modifiers)
        assert desktop.wait_opened(count)[-1] == href, how
        assert lab.stays(mark), how
        assert len(shell_windows()) == 1, how
    assert [r for r in store.requests if r[0].startswith(EXTERNAL_HOST)] == []


@pytest.mark.parametrize("how", ["target=_blank", "window.open", "ctrl-click"])
def test_new_window_for_an_in_app_page_loads_it_in_the_main_window(lab, service, store, desktop, how):
    service.html("/news/1", page(title="News 1"))
    onclick = "function (e) { e.preventDefault(); window.open('/news/1'); }" if how == "window.open" else None
    lab.point_link_to("/news/1", target="_blank" if how == "target=_blank" else None, onclick=onclick)
    lab.click(modifiers=("ctrl",) if how == "ctrl-click" else ())
    store.wait_for(lambda: store.reports_of("load", "/news/1"), what="/news/1 in the main window")
    assert len(shell_windows()) == 1
    assert desktop.opened() == []


def test_new_window_for_a_javascript_url_runs_nothing(lab, store, desktop):
    payload = "javascript:fetch('/__report',{method:'POST',body:JSON.stringify({event:'pwned'})})"
    mark = lab.mark()
    lab.point_link_to(payload, target="_blank")
    lab.click()
    lab.point_link_to("#", onclick=f"function (e) {{ e.preventDefault(); window.open({payload!r}); }}")
    lab.click()
    assert lab.stays(mark)
    assert store.reports_of("pwned") == []
    assert desktop.opened() == []
    assert len(shell_windows()) == 1
