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


@pytest.fixture
def file_handler(desktop):
    """The recorder is also the default program for text files, so a file handed to the
    system would be recorded as a link is."""
    recorder = desktop.root / "record-url"
    (desktop.data / "applications" / "file-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=File recorder\n"
        f"Exec={recorder} %u\nMimeType=text/plain;\nNoDisplay=true\n")
    mimeapps = desktop.config / "mimeapps.list"
    mimeapps.write_text(mimeapps.read_text() + "text/plain=file-recorder.desktop\n")
    notes = desktop.root / "notes.txt"
    notes.write_text("a file on the user's disk\n")
    return notes.as_uri()


@pytest.mark.parametrize("where", ["top document", "frame of another site"])
def test_a_file_new_window_after_a_real_click_reaches_no_program(file_handler, lab, external, store, desktop, where):
    opener = f"function (e) {{ e.preventDefault(); window.open({file_handler!r}); }}"
    if where == "top document":
        lab.point_link_to("#", onclick=opener)
        at = {}
    else:
        external.html("/embed/opener", page(title="Opener", head=f"<script>addEventListener('click', {opener});</script>"))
        frame = (f"<iframe src='{EXTERNAL}/embed/opener' style='position:fixed;left:600px;top:350px;width:300px;"
                 "height:200px;z-index:5'></iframe>")
        lab.js(f"document.body.insertAdjacentHTML('beforeend', {frame!r})")
        store.wait_for(lambda: store.reports_of("load", "/embed/opener"), what="the opener frame")
        at = {"x": 750, "y": 450}
    mark = lab.mark()
    lab.click(**at)
    assert lab.stays(mark)  # a barrier: whatever the click set off has run, handlers included
    assert desktop.opened() == []
    refusal = (f"[tesk] could not open {file_handler} in the system browser: "
               "local files are never handed to another program")
    assert [l for l in lab.shell.stderr().splitlines() if l.startswith("[tesk] ")] == [refusal]
