"""Fixtures for driving the real shell: the loopback service, a fresh desktop session per
test (XDG folders with a recording default URL handler), and the shell process itself."""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
from server import Server, Store, page  # noqa: E402

SHELL = os.environ.get("TESK_E2E_EXE", "")
PORT = int(os.environ.get("TESK_E2E_PORT", "47801"))
SERVICE_HOST = "127.0.0.1"   # the build's service host
EXTERNAL_HOST = "127.0.0.2"  # another site, also on loopback
RECORDED_SCHEMES = ["http", "https", "mailto", "tel", "tesk",
                    # Other programs' schemes: the shell asks first, or never hands them on.
                    "ssh", "webcal", "x-tesk-made-up", "ms-msdt", "search-ms"]


@pytest.fixture(scope="session")
def store():
    return Store()


@pytest.fixture(scope="session")
def servers(store):
    service = Server(store, SERVICE_HOST, PORT)
    external = Server(store, EXTERNAL_HOST, PORT)
    yield service, external
    service.close()
    external.close()


@pytest.fixture
def service(servers, store):
    service, external = servers
    service.routes.clear()
    external.routes.clear()
    store.clear()
    service.html("/auth", page(title="Sign in"))
    return service


@pytest.fixture
def external(servers):
    return servers[1]


class Desktop:
    """A user's session: XDG folders and a default handler that records what it is given."""

    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.data = root / "data"
        self.config = root / "config"
        self.cache = root / "cache"
        self.record = root / "opened.txt"
        for d in (self.home, self.data / "applications", self.config, self.cache):
            d.mkdir(parents=True, exist_ok=True)
        recorder = root / "record-url"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.record}'\n")
        recorder.chmod(0o755)
        mimes = "".join(f"x-scheme-handler/{s};" for s in RECORDED_SCHEMES)
        (self.data / "applications" / "recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={recorder} %u\nMimeType={mimes}\nNoDisplay=true\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in RECORDED_SCHEMES))

    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        return env

    def opened(self):
        return self.record.read_text().splitlines() if self.record.exists() else []

    def wait_handlers_done(self, timeout=10.0):
        """Waits until no recorder is running. The shell starts the default handler before it
        moves on, so after a barrier in the shell every URL it handed off has been recorded."""
        recorder = str(self.root / "record-url").encode()

        def running():
            for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
                try:
                    if recorder in cmdline.read_bytes():
                        return True
                except OSError:
                    pass
            return False

        deadline = time.monotonic() + timeout
        while running():
            if time.monotonic() > deadline:
                raise AssertionError("the default handler is still running")
            time.sleep(0.02)

    def wait_opened(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            urls = self.opened()
            if len(urls) >= count:
                return urls
            time.sleep(0.05)
        raise AssertionError(f"the default handler got {self.opened()}, expected {count} URL(s)")


@pytest.fixture
def desktop():
    with tempfile.TemporaryDirectory(prefix="tesk-e2e-") as root:
        yield Desktop(Path(root))


def xdotool(*args, check=True):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)
    if check and out.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(args)} failed: {out.stderr}")
    return out.stdout.strip()


def shell_windows():
    """Visible top-level windows of the shell."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "com.halvane.desktop"],
                         capture_output=True, text=True, timeout=10)
    return [w for w in out.stdout.split() if w]


class Shell:
    def __init__(self, desktop, args=(), extra_env=None, command=None):
        """command: what starts the program instead of the end-to-end build itself."""
        self.desktop = desktop
        self.stderr_path = desktop.root / f"stderr-{time.monotonic_ns()}.txt"
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([*(command or [SHELL]), *args], env={**desktop.env(), **(extra_env or {})}, stdout=subprocess.DEVNULL,
                                     stderr=self._stderr, start_new_session=True)

    def stderr(self):
        self._stderr.flush()
        return self.stderr_path.read_text(errors="replace")

    def window(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            wins = shell_windows()
            if wins:
                return wins[0]
            if self.proc.poll() is not None:
                raise AssertionError(f"the shell exited with {self.proc.returncode}: {self.stderr()}")
            time.sleep(0.05)
        raise AssertionError("the shell's window did not appear")

    def wait(self, timeout=15.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=10)
        else:
            # The web engine's helpers may outlive a crashed shell; end them too.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._stderr.close()


@pytest.fixture
def launch(desktop):
    started = []

    def start(*args, env_desktop=None, extra_env=None):
        shell = Shell(env_desktop or desktop, args, extra_env)
        started.append(shell)
        return shell

    yield start
    for shell in reversed(started):
        shell.stop()
    # Wait for the last window to vanish, so the next test starts on an empty screen.
    deadline = time.monotonic() + 5
    while shell_windows():
        if time.monotonic() > deadline:
            pytest.fail(f"shell windows still open 5 s after the shells were stopped: {shell_windows()}")
        time.sleep(0.05)
