"""The window's contract on the Win32 backend, under Wine with a stand-in view: a local page
shown for a failed load stands in for it, so a reload loads the failed URL again; a script
sent before the first load commits never reaches the view."""

import pytest

from conftest import wait_for

FAILED = "https://www.tesk.app/unreachable/watchlist"


@pytest.fixture(scope="module")
def contract(wine):
    log = wine.work / "contract.log"
    env = dict(wine.env, TESK_TEST_LOG=wine.windows_path(log), TESK_TEST_CONTRACT="1")
    process = wine.start(wine.bin / "tesk-wine-test.exe", env=env)
    lines = lambda: log.read_text().splitlines() if log.exists() else []
    wait_for(lambda: "reload requested" in lines() and lines()[-1] != "reload requested",
             f"the reload's effect in {log}", timeout=60)
    yield lines()
    process.kill()
    process.wait()


def test_a_reload_after_a_local_page_stood_in_loads_the_failed_url(contract):
    start = contract.index(f"failed {FAILED}")
    assert contract[start:start + 2] == [f"failed {FAILED}", "shown local page"]
    after = contract[contract.index("reload requested") + 1:]
    views = [line for line in after if line.startswith(("navigate", "reload"))]
    assert views[:1] == [f"navigate {FAILED}"], contract


def test_a_script_sent_before_the_first_commit_never_reaches_the_view(contract):
    assert not [line for line in contract if line.startswith("evaluate")], contract
