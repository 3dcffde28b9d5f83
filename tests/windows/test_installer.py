"""The per-user NSIS installer under Wine: silent install, the tesk protocol registration,
an upgrade while the program runs, a link opened through the shell, and an uninstall that
removes every file and key and keeps the browsing data unless told otherwise."""

import glob
import os
import pathlib
import re
import shutil

import pytest

from conftest import wait_for

PROTOCOL = r"HKCU\Software\Classes\tesk"
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.halvane.desktop"
# Bytes after a PE image's last section are never loaded: an older build's stand-in.
OLDER_BUILD = b"older build"


def installer(wine):
    return next(wine.bin.parent.glob("tesk-setup-*.exe"))


def users(wine):
    return pathlib.Path(wine.env["WINEPREFIX"]) / "drive_c" / "users"


def user_folder(wine):
    return pathlib.Path(glob.glob(str(users(wine) / "*" / "AppData" / "Local"))[0]).parent.parent


def program_folder(wine):
    return user_folder(wine) / "AppData" / "Local" / "Programs" / "Tesk"


def browsing_data(wine):
    return user_folder(wine) / "AppData" / "Local" / "com.halvane.desktop"


def installed_files(wine):
    return sorted(glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk" / "*")) +
                  glob.glob(str(users(wine) / "*" / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                                "Start Menu" / "Programs" / "Tesk.lnk")))


def install(wine):
    # No network here: the WebView2 runtime step is skipped by its switch.
    return wine.run(installer(wine), "/S", "/NoWebView2Runtime")


def registry_value(wine, key, name):
    """The value's type and data as `reg query` prints them, or None."""
    result = wine.run("reg", "query", key, *(["/ve"] if name is None else ["/v", name]))
    if result.returncode != 0:
        return None
    match = re.search(r"^\s+\S.*?\s{4}(REG_\w+)\s{4}(.*)$", result.stdout, re.M)
    return (match.group(1), match.group(2).strip()) if match else None


def protocol_command(wine):
    return registry_value(wine, PROTOCOL + r"\shell\open\command", None)


def expected_command(wine):
    user = user_folder(wine).name
    return ("REG_SZ", f'"C:\\users\\{user}\\AppData\\Local\\Programs\\Tesk\\tesk.exe" "%1"')


def start_over_standin(wine, name):
    """Starts the installed tesk.exe over the stand-in engine (in place of the real loader)
    and waits until its page has loaded; returns the process."""
    folder = program_folder(wine)
    shutil.copy(pathlib.Path(os.environ["TESK_WV2_STANDIN_DIR"]) / "WebView2Loader.dll", folder)
    log = wine.work / f"{name}.webview2.log"
    commands = wine.work / f"{name}.commands.txt"
    commands.touch()
    env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(log), TESK_WV2_COMMANDS=wine.windows_path(commands))
    process = wine.start(folder / "tesk.exe", env=env)
    wait_for(lambda: log.exists() and re.search(r"^NavigationCompleted \d+ success=1", log.read_text(), re.M),
             "the running copy's page")
    return process


@pytest.fixture(scope="module")
def installed(wine):
    result = install(wine)
    assert result.returncode == 0, result.stderr
    yield


@pytest.fixture(scope="module")
def upgraded(wine, installed):
    """The installer run again while an older build of the program runs from the same folder."""
    program = program_folder(wine) / "tesk.exe"
    program.write_bytes(program.read_bytes() + OLDER_BUILD)
    process = start_over_standin(wine, "upgrade")
    try:
        result = install(wine)
        yield result, process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def test_installs_program_loader_uninstaller_and_shortcut(wine, installed):
    names = sorted(os.path.basename(path) for path in installed_files(wine))
    assert names == ["Tesk.lnk", "WebView2Loader.dll", "tesk.exe", "uninstall.exe"]


def test_apps_and_features_entry_gives_the_installed_size(wine, installed):
    kind, value = registry_value(wine, UNINSTALL, "EstimatedSize")
    assert kind == "REG_DWORD"
    total = sum(path.stat().st_size for path in program_folder(wine).iterdir())
    assert int(value, 16) == (total + 1023) // 1024


@pytest.mark.parametrize("stage", ["installed", "upgraded"])
def test_registers_the_tesk_protocol_for_the_user(wine, request, stage):
    request.getfixturevalue(stage)
    key = wine.run("reg", "query", PROTOCOL).stdout
    assert "URL:tesk" in key
    assert "URL Protocol    REG_SZ" in key
    assert protocol_command(wine) == expected_command(wine)


def test_upgrade_while_the_program_runs_ends_it_then_replaces_its_files(wine, upgraded):
    result, process = upgraded
    assert result.returncode == 0, result.stderr
    # The installer returns only once the running copy's file could be written.
    process.wait(timeout=60)
    folder = program_folder(wine)
    for name in ["tesk.exe", "WebView2Loader.dll"]:
        assert (folder / name).read_bytes() == (wine.bin / name).read_bytes(), name


def test_a_running_copy_that_does_not_quit_stops_the_upgrade_and_changes_nothing(wine, upgraded):
    # Without the runtime, the program waits at its missing-runtime dialog: no main window
    # to close, so it does not quit when asked.
    program = program_folder(wine) / "tesk.exe"
    program.write_bytes((wine.bin / "tesk.exe").read_bytes() + OLDER_BUILD)
    process = wine.start(program)
    try:
        wine.wait_for_x_window("Error")
        result = install(wine)
        assert result.returncode == 2  # aborted by the installer
        assert process.poll() is None
        assert program.read_bytes().endswith(OLDER_BUILD)
        assert wine.driver("close", "Error").returncode == 0
        assert process.wait(timeout=120) == 101
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    program.write_bytes((wine.bin / "tesk.exe").read_bytes())


def test_a_link_starts_the_installed_program_with_the_link_as_its_only_argument(wine, upgraded):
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


@pytest.mark.parametrize("switches, running, data_kept", [
    ([], False, True),
    (["/RemoveBrowsingData"], True, False),
], ids=["keeps-browsing-data", "while-running-removes-browsing-data-on-request"])
def test_uninstaller_removes_every_file_and_key(wine, installed, switches, running, data_kept):
    if not installed_files(wine):
        assert install(wine).returncode == 0
    cookies = browsing_data(wine) / "EBWebView" / "Default" / "Cookies"
    cookies.parent.mkdir(parents=True, exist_ok=True)
    cookies.write_bytes(b"signed in")
    process = start_over_standin(wine, "uninstall") if running else None
    try:
        uninstaller = [path for path in installed_files(wine) if path.endswith("uninstall.exe")][0]
        result = wine.run(uninstaller, "/S", *switches)
        assert result.returncode == 0
        # The uninstaller runs from a copy of itself and returns at once; its entry in
        # "Apps & features" is the last thing it removes.
        wait_for(lambda: registry_value(wine, UNINSTALL, "DisplayName") is None, "the uninstall to finish")
        assert not installed_files(wine)
        assert not glob.glob(str(users(wine) / "*" / "AppData" / "Local" / "Programs" / "Tesk"))
        assert wine.run("reg", "query", PROTOCOL).returncode == 1
        assert wine.run("reg", "query", UNINSTALL).returncode == 1
        assert cookies.exists() == data_kept
        assert browsing_data(wine).exists() == data_kept
        if process is not None:
            process.wait(timeout=60)
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
