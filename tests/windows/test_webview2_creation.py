"""The real tesk.exe over the stand-in engine (webview2_standin/) when the web view cannot be
made: its creation completes with a failure after setup has returned. That is a failed
setup: the shell's report and exit status 101, after the missing-runtime dialog when the
runtime has gone."""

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


@pytest.mark.parametrize("failure, step", [
    ("environment", "CreateCoreWebView2EnvironmentWithOptions failed 2147500037"),  # E_FAIL
    ("controller 0x80070005", "CreateCoreWebView2Controller failed 2147942405"),  # E_ACCESSDENIED
], ids=["environment", "controller"])
def test_failed_creation_is_a_failed_setup(wine, failure, step):
    process, folder = start(wine, f"creation-{failure.split()[0]}", TESK_WV2_FAIL=failure)
    status, lines = ended(process, folder)
    assert status == 101, lines
    assert lines[-1].startswith(REPORT + "the web view could not be created: "), lines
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
