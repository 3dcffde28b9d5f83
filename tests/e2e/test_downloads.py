"""Downloads: only the user's gesture in the top document of an in-app page saves a file, in
the user's download folder, under a name that overwrites nothing; frames, scripts without a
gesture and other sites save nothing anywhere."""

import time
from pathlib import Path

import pytest

from conftest import EXTERNAL_HOST, PORT
from lab import Lab
from server import page

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
FULL = "position:fixed;top:0;left:0;right:0;bottom:0;display:block"
FRAME = "position:fixed;right:0;top:0;width:300px;height:300px;z-index:10;border:0"
IN_FRAME = (1440 - 150, 150)
PRECIOUS = b"the user's own file\n"


def attachment(name, body=b"downloaded\n"):
    return (200, {"Content-Type": "text/plain", "Content-Disposition": f'attachment; filename="{name}"'}, body)


def files_under(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in Path(root).rglob("*") if p.is_file()}


@pytest.fixture
def folders(desktop):
    """A download folder named through XDG user dirs, and files the user already has."""
    downloads = desktop.home / "Dl"
    downloads.mkdir()
    (desktop.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Dl"\n')
    for folder in (desktop.home, downloads):
        (folder / "precious.txt").write_bytes(PRECIOUS)
    return downloads


@pytest.fixture
def lab(folders, service, store, launch):
    service.routes["/tools/export"] = attachment("precious.txt", b"export 1\n")
    return Lab(service, store, launch())


def saved_lines(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk] saved a download to ")]


def wait_saved(shell, count, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lines = saved_lines(shell)
        if len(lines) >= count:
            return lines
        time.sleep(0.1)
    raise AssertionError(f"expected {count} saved download(s): {shell.stderr()}")


def test_a_top_document_click_saves_without_overwriting(lab, folders, desktop, store):
    lab.point_link_to("/tools/export")
    for n in (1, 2):
        mark = lab.mark()
        lab.click(x=500)
        assert wait_saved(lab.shell, n)[-1] == f"[tesk] saved a download to {folders}/precious ({n}).txt"
        assert lab.stays(mark)
    assert (folders / "precious (1).txt").read_bytes() == b"export 1\n"
    assert (folders / "precious (2).txt").read_bytes() == b"export 1\n"
    assert (folders / "precious.txt").read_bytes() == PRECIOUS
    assert (desktop.home / "precious.txt").read_bytes() == PRECIOUS


def test_a_top_document_export_of_a_blob_is_saved_under_its_plain_name(lab, folders):
    lab.point_link_to("#", onclick="function (e) { e.preventDefault(); var a = document.createElement('a');"
                                   "a.href = URL.createObjectURL(new Blob(['a,b\\n1,2\\n'], {type: 'text/csv'}));"
                                   "a.download = '../.watchlist\\u0007.csv'; document.body.appendChild(a); a.click(); }")
    lab.click(x=500)
    (line,) = wait_saved(lab.shell, 1)
    saved = Path(line.removeprefix("[tesk] saved a download to "))
    assert saved.parent == folders
    assert not saved.name.startswith(".") and "/" not in saved.name and "\x07" not in saved.name
    assert saved.read_bytes() == b"a,b\n1,2\n"


def frame_with(external, lab, store, path, body):
    external.html(path, page(title="Frame", body=body))
    lab.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}{path}' style='{FRAME}'></iframe>\")")


# Each case: what the page does, and the request to the service it makes first, if any.
NOTHING_SAVED = {
    # The reproduction: a cross-origin frame answered with an attachment named like a user's file.
    "frame attachment": (lambda lab, external, store: (
        external.routes.__setitem__("/embed/precious", attachment("precious.txt", b"overwritten\n")),
        lab.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}/embed/precious'></iframe>\")")),
        "/embed/precious"),
    "frame link with download, clicked": (lambda lab, external, store: (
        external.routes.__setitem__("/file", attachment("precious.txt", b"overwritten\n")),
        frame_with(external, lab, store, "/links", f"<a href='/file' download style='{FULL}'>get</a>"),
        store.wait_for(lambda: store.reports_of("load", "/links"), what="the frame"),
        lab.click(*IN_FRAME)),
        "/file"),
    "top script without a gesture": (lambda lab, external, store: lab.js("location.href = '/tools/export'"),
                                     "/tools/export"),
    "top blob export without a gesture": (lambda lab, external, store: lab.js(
        "var a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['x']));"
        "a.download = 'precious.txt'; document.body.appendChild(a); a.click()"), None),
}


@pytest.mark.parametrize("how", NOTHING_SAVED)
def test_downloads_nobody_asked_for_save_nothing(lab, external, service, store, folders, desktop, how):
    before = files_under(desktop.home)
    mark = lab.mark()
    act, request = NOTHING_SAVED[how]
    act(lab, external, store)
    if request:
        store.wait_for(lambda: [r for r in store.requests if r[2] == request], what=f"the request for {request}")
    # The barrier: a download the user does ask for, started after the one under test and
    # decided after it. Deciding to save creates the file, so a wrongly saved download would
    # be on disk (and named before this one) once this one is saved.
    service.routes["/tools/barrier"] = attachment("barrier.txt", b"barrier\n")
    lab.point_link_to("/tools/barrier")
    lab.click(x=500)
    assert wait_saved(lab.shell, 1) == [f"[tesk] saved a download to {folders}/barrier.txt"]
    assert lab.stays(mark)
    assert files_under(desktop.home) == {**before, "Dl/barrier.txt": b"barrier\n"}
    assert saved_lines(lab.shell) == [f"[tesk] saved a download to {folders}/barrier.txt"]
