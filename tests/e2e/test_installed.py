"""The program installed the way a desktop user gets it: `cmake --install` into a prefix listed
in XDG_DATA_DIRS, the desktop database updated, then tesk links opened by the desktop's own
tools reach the running copy."""

import subprocess
from pathlib import Path

from conftest import SHELL, shell_windows
from server import page


def install(desktop):
    build = Path(SHELL).resolve().parents[1]
    prefix = desktop.root / "prefix"
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    return prefix


def desktop_with(desktop, prefix):
    """This session's environment with the prefix installed, and tesk links no longer sent to
    the recording handler that the other tests use."""
    mimeapps = desktop.config / "mimeapps.list"
    mimeapps.write_text("".join(line + "\n" for line in mimeapps.read_text().splitlines()
                                if not line.startswith("x-scheme-handler/tesk=")))
    recorder = desktop.data / "applications" / "recorder.desktop"
    recorder.write_text(recorder.read_text().replace("x-scheme-handler/tesk;", ""))
    env = desktop.env()
    env["XDG_DATA_DIRS"] = f"{prefix / 'share'}:{env['XDG_DATA_DIRS']}"
    env["PATH"] = f"{prefix / 'bin'}:{env['PATH']}"
    return env


def test_installed_files_and_the_link_handler_reach_the_running_copy(service, store, desktop, launch):
    prefix = install(desktop)
    for rel in ("bin/tesk-desktop", "share/applications/com.halvane.desktop.desktop",
                "share/icons/hicolor/256x256/apps/com.halvane.desktop.png",
                "share/icons/hicolor/16x16/apps/com.halvane.desktop.png"):
        assert (prefix / rel).is_file(), rel
    entry = (prefix / "share/applications/com.halvane.desktop.desktop").read_text()
    assert "Exec=tesk-desktop %u\n" in entry and "MimeType=x-scheme-handler/tesk;\n" in entry

    env = desktop_with(desktop, prefix)
    subprocess.run(["update-desktop-database", str(prefix / "share/applications")], check=True, timeout=60)
    query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/tesk"], env=env,
                           capture_output=True, text=True, timeout=60)
    assert query.stdout.strip() == "com.halvane.desktop.desktop"

    running = launch()
    running.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")

    # The installed program is the product build; as a second launch it only hands its link
    # over, so the running copy loads the link from the test service.
    service.html("/watchlist", page(title="Watchlist"))
    opened = subprocess.run(["xdg-open", "tesk://open?path=/watchlist"], env=env, capture_output=True,
                            text=True, timeout=60)
    assert opened.returncode == 0, opened.stderr
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), timeout=30, what="the link from xdg-open")

    service.html("/news", page(title="News"))
    opened = subprocess.run(["gio", "open", "tesk://open?path=/news"], env=env, capture_output=True,
                            text=True, timeout=60)
    assert opened.returncode == 0, opened.stderr
    store.wait_for(lambda: store.reports_of("load", "/news"), timeout=30, what="the link from gio open")

    assert len(shell_windows()) == 1 and running.proc.poll() is None
    assert desktop.opened() == []
    assert running.stderr() == ""


def test_the_installed_program_loads_its_shell_from_the_installed_module(desktop):
    """As the running copy, the installed launcher finds the shell module under the prefix's
    own lib folder, whatever the working directory: without a display, the shell itself
    reports that it cannot open one."""
    prefix = install(desktop)
    env = desktop.env()
    env["DISPLAY"] = ":999"  # no X server there
    env.pop("WAYLAND_DISPLAY", None)
    elsewhere = desktop.root / "elsewhere"
    elsewhere.mkdir()
    result = subprocess.run([str(prefix / "bin/tesk-desktop")], env=env, cwd=elsewhere, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 101, result.stderr
    assert result.stderr.endswith("failed to start the Tesk desktop shell: cannot open the display\n"), result.stderr
