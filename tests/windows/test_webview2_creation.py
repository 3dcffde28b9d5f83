"""The real tesk.exe over the stand-in engine (webview2_standin/) while the web view is made:
its first page waits for the shell's document scripts, and a creation (or a script) that
completes with a failure after setup has returned is a failed setup: the shell's report and
exit status 101, after the missing-runtime dialog when the runtime has gone."""

import re

import pytest

from conftest import standin_folder, wait_for

REPORT = "failed to set up the Tesk desktop shell: "


def start(wine, name, **settings):
    folder = standin_folder(wine, name)
    log = folder / "webview2.log"
    env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(log), **settings)
    stderr = open(folder / "stderr.txt", "wb")
    return wine.start(folder / "tesk.exe", env=env, stderr=stderr), folder


def ended(process, folder):
    try:
        status = process.wait(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return status, (folder / "stderr.txt").read_text(errors="replace").splitlines()


CREATION_FAILED = "the web view could not be created: "


@pytest.mark.parametrize("failure, step, reason", [
    ("environment", "CreateCoreWebView2EnvironmentWithOptions failed 2147500037", CREATION_FAILED),  # E_FAIL
    ("controller 0x80070005", "CreateCoreWebView2Controller failed 2147942405", CREATION_FAILED),  # E_ACCESSDENIED
    # The last of the two document scripts (the desktop marker) completes with E_FAIL.
    ("script", "AddScriptToExecuteOnDocumentCreated.Completed 2 2147500037",
     "the web view's page scripts could not be added: "),
], ids=["environment", "controller", "script"])
def test_failed_creation_is_a_failed_setup(wine, failure, step, reason):
    process, folder = start(wine, f"creation-{failure.split()[0]}", TESK_WV2_FAIL=failure)
    status, lines = ended(process, folder)
    assert status == 101, lines
    assert lines[-1].startswith(REPORT + reason), lines
    log = (folder / "webview2.log").read_text().splitlines()
    assert step in log
    assert not [l for l in log if l.startswith("Navigate")]


def test_runtime_gone_before_creation_shows_the_dialog_then_fails(wine):
    process, folder = start(wine, "creation-runtime-gone", TESK_WV2_FAIL="environment 0x80070002",
                            TESK_WV2_RUNTIME="removed-after-check")
    try:
        wine.wait_for_x_window("Error")
        wait_for(lambda: "WebView2 Runtime" in wine.driver("texts", "Error").stdout, "the missing-runtime dialog")
        assert wine.driver("close", "Error").returncode == 0
    finally:
        status, lines = ended(process, folder)
    assert status == 101, lines
    assert re.match(re.escape(REPORT) + "could not find the WebView2 runtime", lines[-1]), lines


@pytest.mark.parametrize("order", ["in-order", "reverse"])
def test_the_first_page_loads_once_every_document_script_is_ready(wine, order):
    """The stand-in completes the scripts after whatever the shell started meanwhile, in the
    order the test names; a page created before a script's completion would run without it."""
    process, folder = start(wine, f"scripts-{order}", TESK_WV2_SCRIPTS=order)
    log = folder / "webview2.log"
    try:
        wait_for(lambda: log.exists() and any(re.fullmatch(r"NavigationCompleted \d+ success=1 status=0 http=200", l)
                                              for l in log.read_text().splitlines()), "the start page")
    finally:
        process.kill()
        process.wait()
    lines = log.read_text().splitlines()
    completed = [l for l in lines if l.startswith("AddScriptToExecuteOnDocumentCreated.Completed ")]
    numbers = [int(l.split()[1]) for l in completed]
    assert numbers == ([1, 2] if order == "in-order" else [2, 1]), completed
    assert all(l.endswith(" 0") for l in completed), completed  # S_OK
    first = lines.index("Navigate https://www.tesk.app/auth")
    assert max(lines.index(l) for l in completed) < first, lines
    started = next(m for l in lines[first:] if (m := re.fullmatch(r"NavigationStarting (\d+) .*", l)))
    assert f"DocumentCreated {started.group(1)} scripts=2" in lines, lines
