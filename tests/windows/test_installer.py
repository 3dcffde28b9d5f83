"""The per-user NSIS installer under Wine: silent install, the tesk protocol registration,
a link opened through the shell, and an uninstall that removes every file and key."""

import glob
import os
import pathlib

import pytest

from conftest import wait_for

PROTOCOL = r"HKCU\Software\Classes\tesk"
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.halvane.desktop"


def installer(wine):
    return next(wine.bin.parent.glob("tesk-setup-*.exe"))


def users(wine):
    return pathlib.Path(wine.env["WINEPREFIX"]) / "drive_c" / "users"


def installed_files(wine):
    return sorted(glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk" / "*")) +
                  glob.glob(str(users(wine) / "*" / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                                "Start Menu" / "Programs" / "Tesk.lnk")))


@pytest.fixture(scope="module")
def installed(wine):
    # No network here: the WebView2 runtime step is skipped by its switch.
    result = wine.run(installer(wine), "/S", "/NoWebView2Runtime")
    assert result.returncode == 0, result.stderr
    yield


def test_installs_program_loader_uninstaller_and_shortcut(wine, installed):
    names = sorted(os.path.basename(path) for path in installed_files(wine))
    assert names == ["Tesk.lnk", "WebView2Loader.dll", "tesk.exe", "uninstall.exe"]


def test_registers_the_tesk_protocol_for_the_user(wine, installed):
    key = wine.run("reg", "query", PROTOCOL).stdout
    assert "URL:tesk" in key
    assert "URL Protocol    REG_SZ" in key
    command = wine.run("reg", "query", PROTOCOL + r"\shell\open\command").stdout
    user = os.path.basename(glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk"))[0]
                            .split("/AppData")[0])
    assert f'"C:\\users\\{user}\\AppData\\Local\\Programs\\Tesk\\tesk.exe" "%1"' in command


def test_a_link_starts_the_installed_program_with_the_link_as_its_only_argument(wine, installed):
    # The installed tesk.exe would stop at the missing-runtime dialog; the probe in its place
    # reports the links its command line carried.
    program = pathlib.Path(glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk" /
                                         "tesk.exe"))[0])
    original = program.read_bytes()
    program.write_bytes((wine.bin / "tesk-wine-test.exe").read_bytes())
    # Wine 8's HKEY_CLASSES_ROOT shows only the machine's classes, where Windows merges in the
    # user's; the user's key is mirrored there for the shell to find it.
    command = wine.run("reg", "query", PROTOCOL + r"\shell\open\command").stdout
    value = command.split("REG_SZ", 1)[1].strip()
    machine = r"HKLM\Software\Classes\tesk"
    wine.run("reg", "add", machine, "/ve", "/d", "URL:tesk", "/f")
    wine.run("reg", "add", machine, "/v", "URL Protocol", "/d", "", "/f")
    wine.run("reg", "add", machine + r"\shell\open\command", "/ve", "/d", value, "/f")
    log = wine.work / "installed.log"
    env = dict(wine.env, TESK_TEST_LOG=wine.windows_path(log))
    try:
        started = wine.run("start", "tesk://open?path=/watchlist", env=env, capture=False)
        assert started.returncode == 0
        wait_for(lambda: log.exists() and "ready" in log.read_text().splitlines(), "the started program")
        assert "startup-link tesk://open?path=/watchlist" in log.read_text().splitlines()
        assert wine.driver("close", "Tesk").returncode == 0
        wait_for(lambda: wine.driver("window", "TeskWindow").returncode == 1, "the program to end")
    finally:
        wine.run("reg", "delete", machine, "/f")
        program.write_bytes(original)


def test_uninstaller_removes_every_file_and_key(wine, installed):
    uninstaller = [path for path in installed_files(wine) if path.endswith("uninstall.exe")][0]
    result = wine.run(uninstaller, "/S")
    assert result.returncode == 0
    # The uninstaller runs from a copy of itself and returns at once.
    wait_for(lambda: not installed_files(wine), "the files to go")
    assert not glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk"))
    assert wine.run("reg", "query", PROTOCOL).returncode == 1
    assert wine.run("reg", "query", UNINSTALL).returncode == 1
