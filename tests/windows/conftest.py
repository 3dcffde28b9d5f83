"""Fixtures of the Windows tests: the cross-built programs, run under Wine in the build
tree's prefix, on a private Xvfb display with Openbox."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent


def wait_for(predicate, what, timeout=120.0):
    """Polls until predicate() is true; the timeout only guards against a hang."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.2)


def standin_folder(wine, name):
    """A folder of its own with tesk.exe, its ICU DLLs and the stand-in WebView2Loader.dll."""
    folder = wine.work / name
    folder.mkdir()
    for dll in [*wine.bin.glob("icu*.dll"), pathlib.Path(os.environ["TESK_WV2_STANDIN_DIR"]) / "WebView2Loader.dll"]:
        shutil.copy(dll, folder)
    shutil.copy(wine.bin / "tesk.exe", folder)
    return folder


class Wine:
    def __init__(self, env, bin_dir, work):
        self.env = env
        self.bin = bin_dir
        self.work = work

    def command(self, program, *args):
        return ["bash", str(HERE / "wine-run.sh"), str(program), *args]

    def run(self, program, *args, env=None, timeout=120, capture=True):
        # A program that starts another must not capture: the child would inherit the pipes
        # and keep them open after its starter has ended.
        output = subprocess.PIPE if capture else subprocess.DEVNULL
        return subprocess.run(self.command(program, *args), env=env or self.env, cwd=self.work,
                              stdout=output, stderr=output, text=True, timeout=timeout)

    def start(self, program, *args, env=None, stderr=None):
        return subprocess.Popen(self.command(program, *args), env=env or self.env, cwd=self.work,
                                stdout=subprocess.DEVNULL, stderr=stderr or subprocess.DEVNULL)

    def driver(self, *args):
        # Seen rarely under Wine: a driver started while the program under test is starting
        # never returns. It is ended and reported as not having found anything, so that a
        # polling caller tries again.
        try:
            return self.run(self.bin / "wine_driver.exe", *args, timeout=30)
        except subprocess.TimeoutExpired as expired:
            return subprocess.CompletedProcess(expired.cmd, -1, "", "timed out")

    def wait_for_x_window(self, name):
        """Waits until an X window of this exact name is mapped (the Win32 window is up)."""
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{name}$"], env=self.env,
                       stdout=subprocess.DEVNULL, timeout=120, check=True)

    def warm_up(self):
        """Starts the prefix's server and desktop before the tests start programs side by side."""
        self.run(self.bin / "wine_driver.exe", "window", "NoSuchWindowClass", timeout=300)

    @staticmethod
    def windows_path(path):
        return "Z:" + str(path).replace("/", "\\")


@pytest.fixture(scope="session")
def wine():
    prefix = os.environ["TESK_WINEPREFIX"]
    bin_dir = pathlib.Path(os.environ["TESK_WINDOWS_BIN"])
    work = pathlib.Path(tempfile.mkdtemp(prefix="tesk-wine-"))
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as reader:
        display = ":" + reader.readline().strip()
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=prefix)
    openbox = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine = Wine(env, bin_dir, work)
    wine.warm_up()
    yield wine
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    openbox.terminate()
    xvfb.terminate()
    openbox.wait()
    xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)


@pytest.fixture(autouse=True)
def no_unimplemented_engine_call(request):
    """Every test ends by checking that no program ever called what the stand-in engine does
    not implement (its stubs log "unimplemented ..."): a call the stand-in cannot answer would
    make whatever the test saw after it meaningless."""
    yield
    if "wine" not in request.fixturenames:
        return
    wine = request.getfixturevalue("wine")
    found = [f"{log.relative_to(wine.work)}: {line}" for log in sorted(wine.work.rglob("*webview2.log"))
             for line in log.read_text(encoding="utf-8", errors="replace").splitlines()
             if line.startswith("unimplemented")]
    assert not found, found
