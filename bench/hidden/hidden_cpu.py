#!/usr/bin/python3
"""CPU of the shell showing a busy page, then minimized: what the window's own work costs
beside the page's, and that nothing of it runs while the window is minimized.

The page redraws a counter 60 times a second and runs a little script every 100 ms. The
program starts under its own Xvfb, Openbox and dbus-run-session (the start-up bench's
helpers), loads the page from a loopback server, and the CPU of its whole process tree is
read over a span while shown, and again over a span once minimized.

    /usr/bin/python3 bench/hidden/hidden_cpu.py [--shell PATH] [--seconds N] [--rounds N]
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "startup"))
import startup_bench as sb  # noqa: E402

BUSY_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>busy</title>
<style>body{background:#08090b;color:#e8eaed;font:40px system-ui}</style></head><body>
<div id="n">0</div><script>
var n = 0;
function frame() { document.getElementById('n').textContent = ++n; requestAnimationFrame(frame); }
requestAnimationFrame(frame);
setInterval(function () { var x = 0; for (var i = 0; i < 20000; i++) x += i; }, 100);
addEventListener('load', function () {
  fetch('/__report', {method: 'POST', body: JSON.stringify({event: 'load'})});
});
</script></body></html>"""


def window_of(pid, display):
    env = {"DISPLAY": display}
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.1)
    raise SystemExit("the program's window did not show")


def cpu_per_second(pid, seconds):
    before = sb.cpu_ms(sb.subtree(pid))
    time.sleep(seconds)
    return (sb.cpu_ms(sb.subtree(pid)) - before) / seconds


def round_of(program, args, display, reports, workdir, seconds):
    profile = sb.Profile(workdir)
    reports.reset()
    wrapper = subprocess.Popen(["dbus-run-session", "--", program, *args], env=profile.env(display),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    pid = None
    try:
        pid = sb.program_pid(wrapper.pid, program)
        if pid is None or reports.wait_load(sb.LOAD_TIMEOUT) is None:
            raise SystemExit(f"{program}: the page did not load")
        window = window_of(pid, display)
        time.sleep(2)
        shown = cpu_per_second(pid, seconds)
        subprocess.run(["xdotool", "windowminimize", "--sync", window], env={"DISPLAY": display}, check=True)
        time.sleep(2)
        minimized = cpu_per_second(pid, seconds)
        return shown, minimized
    finally:
        sb.stop(wrapper, sb.subtree(pid) if pid else [])
        profile.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", default=str(sb.ROOT / "build/release/src/tesk-desktop-e2e"))
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each span (default 10)")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    port = sb.built_port(options.shell) or sb.DEFAULT_PORT
    sb.AUTH_PAGE = BUSY_PAGE  # the page the start-up bench's server serves at /auth
    reports = sb.Reports()
    server = sb.start_server(reports, port)
    workdir = Path(tempfile.mkdtemp(prefix="hidden-cpu-"))
    desktop = sb.Desktop(workdir)
    try:
        results = [round_of(options.shell, [], desktop.display, reports, workdir, options.seconds)
                   for _ in range(options.rounds)]
    finally:
        desktop.close()
        server.shutdown()
    shown = statistics.median(r[0] for r in results)
    minimized = statistics.median(r[1] for r in results)
    print(f"{options.shell}: CPU ms per second, median of {options.rounds} rounds of {options.seconds:.0f} s: "
          f"shown {shown:.1f}, minimized {minimized:.1f}")
    print("rounds:", ", ".join(f"{s:.1f}/{m:.1f}" for s, m in results))


if __name__ == "__main__":
    main()
