"""tesk.exe as built: a GUI program with its resources linked in, and its start-up under Wine,
where no WebView2 runtime is installed."""

import os
import pathlib
import re
import struct
import subprocess

from conftest import wait_for

SOURCE = pathlib.Path(os.environ["TESK_SOURCE_DIR"])
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll", "iphlpapi.dll",
               "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
               "webview2loader.dll", "winhttp.dll", "wintrust.dll"}


def exe(wine):
    return wine.bin / "tesk.exe"


def test_is_a_gui_program_without_mingw_runtime_dlls(wine):
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe(wine)], capture_output=True, text=True,
                             check=True).stdout
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M)
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert imports <= SYSTEM_DLLS, imports - SYSTEM_DLLS


def resource(wine, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", exe(wine)],
                          capture_output=True, check=True).stdout


def test_icon_group_version_block_and_manifest_are_linked_in(wine):
    group = resource(wine, 14, 32512)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    sizes = [struct.unpack_from("<B", group, 6 + 14 * i)[0] or 256 for i in range(count)]
    assert (reserved, kind, sizes) == (0, 1, [32, 16, 24, 48, 64, 256])
    for i in range(count):
        icon_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
        assert resource(wine, 3, icon_id).startswith(b"\x89PNG\r\n\x1a\n")

    version = resource(wine, 16, 1).decode("utf-16-le", errors="replace")
    for key, value in [("ProductName", "Tesk"), ("FileDescription", "Tesk"), ("CompanyName", "Tesk"),
                       ("FileVersion", os.environ["TESK_PROJECT_VERSION"]),
                       ("ProductVersion", os.environ["TESK_PROJECT_VERSION"])]:
        assert re.search(key + r"\x00+" + re.escape(value) + r"\x00", version), key

    manifest = resource(wine, 24, 1)
    assert manifest == (SOURCE / "packaging/windows/tesk.exe.manifest").read_bytes()
    # Sizes follow each monitor's scale.
    assert b">PerMonitorV2, PerMonitor</dpiAwareness>" in manifest


def test_missing_runtime_shows_the_dialog_then_fails_with_101(wine):
    stderr_path = wine.work / "missing-runtime.stderr"
    with open(stderr_path, "wb") as stderr:
        process = wine.start(exe(wine), stderr=stderr)
        try:
            wine.wait_for_x_window("Error")
            texts = wait_for(lambda: (r := wine.driver("texts", "Error")).returncode == 0 and
                             "WebView2" in r.stdout and r.stdout, "the missing-runtime dialog")
            assert texts.splitlines()[0] == "Error"  # the dialog's title
            content = re.search(r"^Could not find the WebView2 Runtime\..*?$(?:\n.*?)*?"
                                r"You may have it installed on another user account, "
                                r"but it is not available for this one\.$", texts, re.M)
            assert content, texts
            assert "https://developer.microsoft.com/en-us/microsoft-edge/webview2/" in content.group(0)
            assert wine.driver("close", "Error").returncode == 0
            assert process.wait(timeout=120) == 101
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    lines = stderr_path.read_text(errors="replace").splitlines()
    assert lines[-1].startswith("failed to set up the Tesk desktop shell: could not find the WebView2 runtime")


def test_ships_without_symbols_or_debug_sections_which_stay_beside_it(tmp_path):
    program = pathlib.Path(os.environ["TESK_WINDOWS_BIN"]) / "tesk.exe"
    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", program], capture_output=True, text=True,
                              check=True).stdout
    assert not re.search(r"\s\.debug_", sections)
    symbols = subprocess.run(["x86_64-w64-mingw32-nm", program], capture_output=True, text=True)
    assert "no symbols" in symbols.stderr
    subprocess.run(["x86_64-w64-mingw32-objcopy", "--dump-section", f".gnu_debuglink={tmp_path / 'link'}", program,
                    tmp_path / "copy.exe"], check=True)
    assert (tmp_path / "link").read_bytes().split(b"\0")[0] == b"tesk.exe.debug"
    kept = subprocess.run(["x86_64-w64-mingw32-nm", program.with_name("tesk.exe.debug")], capture_output=True,
                          text=True, check=True).stdout
    assert re.search(r" T main$", kept, re.M)
