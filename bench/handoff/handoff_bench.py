#!/usr/bin/python3
"""Cost of a second launch: how long a new process takes to hand its tesk link to the running
copy and end, and how soon the running copy's navigation request for it reaches the server.

In one run, rounds take turns (in rotating order) between
  - minimal_linked: a program that loads the same libraries as the running copy (GTK,
    WebKitGTK, ICU...) and exits, from spawn to exit: what a second launch cost when it
    loaded the whole shell;
  - minimal_gio: a program that loads GLib, GIO and libstdc++ only, as the launcher does, and
    exits: the floor of a second launch that never loads the toolkit;
  - hand-off: the shell started with `tesk://open?path=/news/<n>` while a copy runs, from spawn
    to exit (the new process exits once the running copy has handled the hand-off);
  - link: from the same spawn to the loopback server's receipt of `GET /news/<n>` from the
    running copy.

Wall times follow the machine's load; the CPU time (user + system) of each process is reported
beside them, and moves far less when other work competes for the cores.

The script starts its own Xvfb and, through dbus-run-session, its own session bus.

    /usr/bin/python3 bench/handoff/handoff_bench.py --port 47801 [--rounds 60] [--json PATH]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PAGE = b"<!doctype html><meta charset=utf-8><title>bench</title><p>bench"


class Requests:
    def __init__(self):
        self.cond = threading.Condition()
        self.seen = {}  # path -> monotonic time of receipt

    def add(self, path):
        with self.cond:
            self.seen.setdefault(path, time.monotonic())
            self.cond.notify_all()

    def wait(self, path, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while path not in self.seen:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SystemExit(f"the server never saw {path}")
                self.cond.wait(left)
            return self.seen[path]


def start_server(port, requests):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            requests.add(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            self.wfile.write(PAGE)

    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_display(workdir):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=open(workdir / "xvfb.log", "wb"))
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    return xvfb, f":{number}"


def timed_exit(argv, env):
    """(spawn time, seconds to exit, CPU seconds of the process)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    took = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{argv} exited with {proc.returncode}")
    return start, took, usage.ru_utime + usage.ru_stime


def summary(values_ms):
    values = sorted(values_ms)
    q = statistics.quantiles(values, n=10)
    return {"median": statistics.median(values), "p10": q[0], "p90": q[-1],
            "stdev": statistics.stdev(values), "min": values[0], "max": values[-1], "n": len(values)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", default=str(ROOT / "build/release/src/tesk-desktop-e2e"))
    parser.add_argument("--minimal", default=str(ROOT / "build/release/bench/handoff/minimal_linked"))
    parser.add_argument("--minimal-gio", default=str(ROOT / "build/release/bench/handoff/minimal_gio"))
    parser.add_argument("--port", type=int, default=47801, help="the port the shell was built for (TESK_E2E_PORT)")
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--json")
    args = parser.parse_args()

    if "TESK_HANDOFF_BENCH_BUS" not in os.environ:
        # A private session bus, so the running copy is found by this run's launches only.
        env = dict(os.environ, TESK_HANDOFF_BENCH_BUS="1")
        sys.exit(subprocess.run(["dbus-run-session", "--", sys.executable, *sys.argv], env=env).returncode)

    requests = Requests()
    server = start_server(args.port, requests)
    with tempfile.TemporaryDirectory(prefix="tesk-handoff-") as root:
        root = Path(root)
        xvfb, display = start_display(root)
        env = dict(os.environ, DISPLAY=display, HOME=str(root), XDG_DATA_HOME=str(root / "data"),
                   XDG_CACHE_HOME=str(root / "cache"), XDG_CONFIG_HOME=str(root / "config"),
                   NO_AT_BRIDGE="1", GTK_A11Y="none")
        running = subprocess.Popen([args.shell], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            requests.wait("/auth", timeout=60)
            time.sleep(1.5)
            kinds = ("minimal", "minimal_gio", "handoff")
            wall = {kind: [] for kind in kinds}
            cpu = {kind: [] for kind in kinds}
            link = []
            for n in range(-3, args.rounds):  # three warm-up rounds
                order = kinds[n % 3:] + kinds[:n % 3]
                for which in order:
                    if which == "handoff":
                        path = f"/news/{n + 3}"  # an in-app page, so it loads in the window
                        start, took, used = timed_exit([args.shell, f"tesk://open?path={path}"], env)
                        reached = requests.wait(path) - start
                        if n >= 0:
                            link.append(reached * 1000)
                    else:
                        _, took, used = timed_exit([args.minimal if which == "minimal" else args.minimal_gio], env)
                    if n >= 0:
                        wall[which].append(took * 1000)
                        cpu[which].append(used * 1000)
                    time.sleep(0.1)
        finally:
            running.terminate()
            running.wait(timeout=15)
            xvfb.terminate()
            server.shutdown()

    def paired(a, b):
        return [x - y for x, y in zip(a, b)]

    results = {"link_to_server_ms": summary(link),
               "handoff_exit_ms": summary(wall["handoff"]),
               "minimal_linked_exit_ms": summary(wall["minimal"]),
               "minimal_gio_exit_ms": summary(wall["minimal_gio"]),
               "link_minus_gio_ms": summary(paired(link, wall["minimal_gio"])),
               "handoff_minus_gio_ms": summary(paired(wall["handoff"], wall["minimal_gio"])),
               "handoff_cpu_ms": summary(cpu["handoff"]),
               "minimal_linked_cpu_ms": summary(cpu["minimal"]),
               "minimal_gio_cpu_ms": summary(cpu["minimal_gio"])}
    print(f"{'ms':<28}{'median':>8}{'p10':>8}{'p90':>8}{'stdev':>8}{'min':>8}{'max':>8}")
    for name, s in results.items():
        print(f"{name:<28}{s['median']:8.1f}{s['p10']:8.1f}{s['p90']:8.1f}{s['stdev']:8.1f}{s['min']:8.1f}{s['max']:8.1f}")
    if args.json:
        Path(args.json).write_text(json.dumps({"results": results, "wall": wall, "cpu": cpu, "link": link,
                                               "load_average": os.getloadavg()}, indent=1))
    print("load average: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
