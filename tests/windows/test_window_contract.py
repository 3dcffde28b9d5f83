"""The window's contract on the Win32 backend, under Wine with a stand-in view: the same rows
the fake and GTK run (tests/contract/window_contract.cpp), which end the program with 0 when
every observation was the expected one. Also: a script sent before the first load commits
never reaches the view."""

import subprocess

import pytest

FAILED = "https://www.tesk.app/unreachable/watchlist"


@pytest.fixture(scope="module")
def contract(wine):
    log = wine.work / "contract.log"
    env = dict(wine.env, TESK_TEST_LOG=wine.windows_path(log), TESK_TEST_CONTRACT="1")
    process = wine.start(wine.bin / "tesk-wine-test.exe", env=env)
    try:
        status = process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    return status, log.read_text().splitlines() if log.exists() else []


def test_the_rows_hold_and_a_reload_in_a_failed_loads_place_loads_it_again(contract):
    status, lines = contract
    assert status == 0, lines
    assert f"navigate {FAILED}" in lines[lines.index("reload") + 1:], lines


def test_a_script_sent_before_the_first_commit_never_reaches_the_view(contract):
    _, lines = contract
    assert not [line for line in lines if line.startswith("evaluate")], lines
