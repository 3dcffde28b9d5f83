"""A second launch of the real tesk.exe (over the stand-in engine) while the single-instance
identity is held by a copy that never answers: it gives up within the bound with the same
report and exit status as on Linux, and never opens a window of its own."""

import subprocess

import pytest

from conftest import standin_folder

IDENTIFIER = "com.halvane.desktop"
REPORT = "failed to start the Tesk desktop shell: the running copy did not answer within 5 seconds"


@pytest.mark.parametrize("held", [["window"], []], ids=["stopped-copy", "copy-still-starting"])
def test_a_running_copy_that_does_not_answer_ends_the_launch_with_a_report(wine, held):
    holder = subprocess.Popen(wine.command(wine.bin / "wine_driver.exe", "hold-instance", IDENTIFIER, *held),
                              env=wine.env, cwd=wine.work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    folder = standin_folder(wine, "second-launch-" + ("-".join(held) or "mutex"))
    log = folder / "webview2.log"
    launch = None
    try:
        assert holder.stdout.readline().strip() == "holding"
        env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(log))
        with open(folder / "stderr.txt", "wb") as stderr:
            launch = wine.start(folder / "tesk.exe", "tesk://open?path=/watchlist", env=env, stderr=stderr)
            status = launch.wait(timeout=60)
    finally:
        for process in (launch, holder):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    lines = (folder / "stderr.txt").read_text(errors="replace").splitlines()
    assert (status, lines[-1:]) == (101, [REPORT]), lines
    # It never reached setup: no web view, so no window.
    assert not log.exists() or "CreateCoreWebView2Controller" not in log.read_text()
