"""Fixtures for the GNOME tests: one headless GNOME Shell on Wayland for the whole group (run-gnome.sh
has set up its private session), the loopback service of the X11 tests, and the shell
programs a test starts."""

import importlib.util
import json
import os
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

E2E = Path(__file__).resolve().parent.parent / "e2e"
sys.path.insert(0, str(E2E))

# The X11 group's fixtures and helpers, loaded under a name of their own: this file is the
# `conftest` module here.
_spec = importlib.util.spec_from_file_location("e2e_conftest", E2E / "conftest.py")
e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(e2e)
store, servers, service, desktop = e2e.store, e2e.servers, e2e.service, e2e.desktop
PORT, SHELL, Desktop = e2e.PORT, e2e.SHELL, e2e.Desktop

import desktop_tools  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

APP_ID = "com.halvane.desktop"
OUTPUT = Path(os.environ.get("TESK_GNOME_OUTPUT", "."))
EVENTS = Path(os.environ.get("TESK_GNOME_EVENTS", "events.jsonl"))


def wait_until(predicate, timeout=15.0, what="condition"):
    """The X11 group's wait, with the longer default a whole GNOME session needs."""
    return desktop_tools.wait_until(predicate, timeout, what)


class Gnome:
    """The running GNOME Shell: Eval in it, and the events its test extension reported."""

    def __init__(self, proc, log):
        self.proc = proc
        self.log = log
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def eval(self, code):
        """Runs JavaScript in the shell and returns its value, decoded from JSON."""
        if self.proc.poll() is not None:
            raise AssertionError(f"GNOME Shell exited with {self.proc.returncode}: {self.log_text()}")
        reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                   GLib.Variant("(s)", (code,)), GLib.VariantType("(bs)"),
                                   Gio.DBusCallFlags.NONE, 10000, None)
        ok, value = reply.unpack()
        if not ok:
            raise AssertionError(f"Eval of {code!r} failed: {value}")
        return json.loads(value) if value else None

    def test(self, call):
        """Calls a method of the test extension, e.g. test("focus()")."""
        return self.eval(f"global.teskTest.{call}")

    def events(self, since=0):
        # Only whole lines: the shell may be writing the last one.
        lines = EVENTS.read_text().split("\n")[:-1] if EVENTS.exists() else []
        return [json.loads(line) for line in lines[since:]]

    def mark(self):
        return len(self.events())

    def wait_event(self, predicate, since=0, timeout=15.0, what="an event"):
        try:
            return wait_until(lambda: [e for e in self.events(since) if predicate(e)], timeout, what)
        except AssertionError:
            raise AssertionError(f"timed out waiting for {what}; events since: {self.events(since)}") from None

    def focused(self):
        return self.test("focus()")

    def notifications_send_tokens(self):
        """Whether GNOME's notification service declares the ActivationToken signal, which it
        sends before ActionInvoked so that the click may bring a window forward."""
        reply = self.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.freedesktop.DBus.Introspectable", "Introspect", None,
                                   GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        return '<signal name="ActivationToken">' in reply.unpack()[0]

    def connection_pid(self, name):
        """The process of the connection `name` on the session bus, or None once it is gone."""
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                       GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0]

    def registered_items(self):
        """What the panel's StatusNotifierWatcher lists."""
        reply = self.bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                         "RegisteredStatusNotifierItems")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def screenshot(self, path):
        """The whole screen as a PNG file at `path`."""
        self.bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                           "org.gnome.Shell.Screenshot", "Screenshot",
                           GLib.Variant("(bbs)", (False, False, str(path))),
                           GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE, 20000, None)

    def screenshot_area(self, path, x, y, width, height):
        """A part of the screen, as the screen shows it, as a PNG file at `path`."""
        reply = self.bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                   "org.gnome.Shell.Screenshot", "ScreenshotArea",
                                   GLib.Variant("(iiiibs)", (x, y, width, height, False, str(path))),
                                   GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE, 20000, None)
        ok, written = reply.unpack()
        assert ok, f"the screenshot failed: {written}"
        return written

    def log_text(self):
        return self.log.read_text(errors="replace")


@pytest.fixture(scope="session")
def gnome():
    runtime = Path(os.environ["XDG_RUNTIME_DIR"])
    log = OUTPUT / "gnome-shell.log"
    with open(log, "wb") as out:
        proc = subprocess.Popen(["gnome-shell", "--headless", "--wayland", "--no-x11",
                                 "--virtual-monitor", "1920x1080"],
                                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    shell = Gnome(proc, log)
    try:
        wait_until(lambda: proc.poll() is not None or [e for e in shell.events() if e["event"] == "ready"],
                   timeout=90, what="GNOME Shell to start")
        if proc.poll() is not None:
            raise AssertionError(f"GNOME Shell exited with {proc.returncode}: {shell.log_text()}")
        wait_until(lambda: (runtime / "wayland-0").exists(), what="the Wayland display")
        os.environ["WAYLAND_DISPLAY"] = "wayland-0"
        os.environ["GDK_BACKEND"] = "wayland"
        yield shell
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class GnomeShell(e2e.Shell):
    """The shell program in the GNOME session; its window is GNOME's, found by process id."""

    def __init__(self, gnome, desktop, args=(), extra_env=None):
        self.gnome = gnome
        super().__init__(desktop, args, extra_env)

    def windows(self):
        return [w for w in self.gnome.test("windows()") if w["pid"] == self.proc.pid]

    def window(self, timeout=20.0):
        def shown():
            if self.proc.poll() is not None:
                raise AssertionError(f"the shell exited with {self.proc.returncode}: {self.stderr()}")
            return self.windows()
        return wait_until(shown, timeout, "the shell's window")[0]["window"]

    def is_focused(self):
        return self.gnome.focused().get("pid") == self.proc.pid


@pytest.fixture
def launch(gnome, desktop):
    started = []

    def start(*args, extra_env=None):
        shell = GnomeShell(gnome, desktop, args, extra_env)
        started.append(shell)
        return shell

    yield start
    for shell in reversed(started):
        shell.stop()
    wait_until(lambda: not any(w["pid"] in {s.proc.pid for s in started} for w in gnome.test("windows()")),
               what="the shell's windows to close")


DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Tesk
Exec={exe} %u
MimeType=x-scheme-handler/tesk;
StartupNotify=true
"""


class OtherProgram:
    """Another program's window, which takes focus in front of the shell's. A click in it opens
    `uri` through the shell's desktop entry and GTK's launch context."""

    WM_CLASS = "tesk-test-launcher"

    def __init__(self, gnome, desktop, uri):
        self.gnome = gnome
        entry = desktop.data / "applications" / "com.halvane.desktop.desktop"
        entry.write_text(DESKTOP_ENTRY.format(exe=SHELL))
        self.proc = subprocess.Popen([sys.executable, str(Path(__file__).parent / "launching_window.py"),
                                      str(entry), uri], env=desktop.env(), stdout=subprocess.PIPE, text=True,
                                     start_new_session=True)
        # The program has keyboard focus once GTK says so: its window is then on the screen and
        # takes clicks.
        self._expect("focused")
        wait_until(lambda: gnome.focused().get("wmClass") == self.WM_CLASS, what="the other program to take focus")

    def click(self):
        """Clicks in the window once the program has seen the pointer come in, and waits until
        it has launched the link."""
        self.gnome.test(f"pointToWindow({self.WM_CLASS!r})")
        self._expect("entered")
        self.gnome.test("press()")
        self._expect("launched")

    def _expect(self, wanted):
        """Waits until the program says `wanted`; what it said before that does not matter."""
        deadline = time.monotonic() + 15
        while True:
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                self.gnome.screenshot(OUTPUT / "other-program.png")
                raise AssertionError(f"the other program did not say {wanted!r}; windows: "
                                     f"{self.gnome.test('windows()')}, events: {self.gnome.events()}, "
                                     f"screen in {OUTPUT / 'other-program.png'}")
            if self.proc.stdout.readline().strip() == wanted:
                return

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def other_program(gnome, desktop):
    programs = []

    def start(uri="tesk://open?path=/"):
        program = OtherProgram(gnome, desktop, uri)
        programs.append(program)
        return program

    yield start
    for program in programs:
        program.stop()
