#!/usr/bin/python3
"""Start-up time and memory of the shell against a bare web view on the same page.

Each sample starts a program in a fresh profile (cold) and, unless --no-warm, once more in
the folders that run left behind (warm). Time-to-load runs from just before the spawn to
the moment the loopback server receives the page's report of its `load` event. Memory is
the total PSS of the program and all its descendants (web and network processes), read
after the page has settled.

    /usr/bin/python3 bench/startup/startup_bench.py [--samples N] [--json PATH]
"""

import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = "127.0.0.1"
DEFAULT_PORT = 47801  # TESK_E2E_PORT's default
SETTLE_SECONDS = 1.5
LOAD_TIMEOUT = 60.0

# A sign-in page of the kind the service opens with: a few KB, inline CSS, a little script.
AUTH_PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in - Tesk</title>
<style>
  :root { --bg: #08090b; --panel: #14161a; --line: #262a31; --text: #e8eaed; --muted: #9aa0a6;
          --accent: #5b8cff; --accent-hover: #7aa2ff; --error: #ff6b6b; }
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; background: var(--bg); color: var(--text);
               font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
  body { display: flex; align-items: center; justify-content: center; }
  main { width: 400px; padding: 40px; background: var(--panel); border: 1px solid var(--line);
         border-radius: 14px; box-shadow: 0 20px 60px rgba(0,0,0,.45); }
  header { display: flex; align-items: center; gap: 12px; margin-bottom: 28px; }
  .logo { width: 36px; height: 36px; border-radius: 9px;
          background: linear-gradient(135deg, var(--accent), #a06bff); }
  h1 { font-size: 22px; margin: 0; font-weight: 600; letter-spacing: -.01em; }
  p.lead { color: var(--muted); margin: 0 0 24px; }
  label { display: block; font-size: 13px; color: var(--muted); margin: 16px 0 6px; }
  input[type=email], input[type=password] { width: 100%; padding: 11px 12px; border-radius: 8px;
          border: 1px solid var(--line); background: #0d0f12; color: var(--text); font-size: 15px;
          outline: none; transition: border-color .15s; }
  input:focus { border-color: var(--accent); }
  .row { display: flex; justify-content: space-between; align-items: center; margin-top: 14px;
         font-size: 13px; }
  .row a { color: var(--accent); text-decoration: none; }
  button { width: 100%; margin-top: 24px; padding: 12px; border: 0; border-radius: 8px;
           background: var(--accent); color: #fff; font-size: 15px; font-weight: 600; cursor: pointer; }
  button:hover { background: var(--accent-hover); }
  button[disabled] { opacity: .6; cursor: default; }
  .divider { display: flex; align-items: center; gap: 10px; color: var(--muted); font-size: 12px;
             margin: 24px 0 0; }
  .divider::before, .divider::after { content: ""; flex: 1; height: 1px; background: var(--line); }
  .sso { display: grid; grid-template-columns: 1fr 1fr; gap: 10px; margin-top: 16px; }
  .sso button { margin: 0; background: transparent; border: 1px solid var(--line); font-weight: 500; }
  .error { color: var(--error); font-size: 13px; min-height: 20px; margin-top: 10px; }
  footer { margin-top: 28px; text-align: center; color: var(--muted); font-size: 12px; }
</style>
</head>
<body>
<main>
  <header><div class="logo" aria-hidden="true"></div><h1>Sign in to Tesk</h1></header>
  <p class="lead">Welcome back. Use your work e-mail to continue.</p>
  <form id="signin" novalidate>
    <label for="email">E-mail</label>
    <input id="email" name="email" type="email" autocomplete="username" placeholder="you@company.com">
    <label for="password">Password</label>
    <input id="password" name="password" type="password" autocomplete="current-password">
    <div class="row">
      <label style="margin:0"><input type="checkbox" id="remember" checked> Keep me signed in</label>
      <a href="/auth/forgot">Forgot password?</a>
    </div>
    <button id="submit" type="submit" disabled>Sign in</button>
    <div class="error" id="error" role="alert"></div>
  </form>
  <div class="divider">or</div>
  <div class="sso"><button type="button" data-sso="google">Google</button>
  <button type="button" data-sso="microsoft">Microsoft</button></div>
  <footer>&copy; Tesk &middot; <a href="/legal/privacy" style="color:inherit">Privacy</a></footer>
</main>
<script>
(function () {
  var form = document.getElementById('signin');
  var email = document.getElementById('email');
  var password = document.getElementById('password');
  var submit = document.getElementById('submit');
  var error = document.getElementById('error');
  var pattern = /^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$/;
  function validate() {
    var ok = pattern.test(email.value) && password.value.length >= 8;
    submit.disabled = !ok;
    return ok;
  }
  email.addEventListener('input', validate);
  password.addEventListener('input', validate);
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    if (!validate()) { error.textContent = 'Enter a valid e-mail and password.'; return; }
    error.textContent = '';
  });
  try { email.value = localStorage.getItem('tesk.lastEmail') || ''; } catch (e) {}
  validate();
  window.addEventListener('load', function () {
    var nav = performance.getEntriesByType('navigation')[0] || {};
    fetch('/__report', {method: 'POST', keepalive: true, body: JSON.stringify({
      event: 'load', t: performance.now(), responseEnd: nav.responseEnd,
      domContentLoaded: nav.domContentLoadedEventEnd, ua: navigator.userAgent})});
  });
})();
</script>
</body>
</html>
"""


class Reports:
    """Receive times (time.monotonic) of the requests for the current sample."""

    def __init__(self):
        self.cond = threading.Condition()
        self.page_request = None
        self.load = None  # (receive time, report body)
        self.pid = None  # the program's own (UI) process, once known
        self.ui_cpu_at_request = None

    def reset(self):
        with self.cond:
            self.page_request = None
            self.load = None
            self.pid = None
            self.ui_cpu_at_request = None

    def wait_load(self, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.load is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.load


def built_port(program):
    """TESK_E2E_PORT of the build a program comes from, read from that build's CMake cache."""
    for folder in Path(program).resolve().parents:
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            for line in cache.read_text(errors="replace").splitlines():
                if line.startswith("TESK_E2E_PORT:"):
                    return int(line.partition("=")[2])
            return None
    return None


class PageHandler(BaseHTTPRequestHandler):
    """A quiet HTTP/1.1 handler whose answers are never cached, so every round loads anew."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def start_server(reports, port):
    page = AUTH_PAGE.encode()

    class Handler(PageHandler):
        def do_GET(self):
            if self.path.split("?", 1)[0] == "/auth":
                now = time.monotonic()
                with reports.cond:
                    if reports.page_request is None:
                        reports.page_request = now
                        # CPU the UI process spent before asking for the page: the program's
                        # own start-up work, far steadier than wall time on a busy machine.
                        if reports.pid is not None:
                            reports.ui_cpu_at_request = cpu_ms([reports.pid])
                return self._send(200, "text/html; charset=utf-8", page)
            self._send(404, "text/plain", b"not found")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            now = time.monotonic()
            if self.path == "/__report":
                try:
                    report = json.loads(body or b"{}")
                except ValueError:
                    report = {}
                if report.get("event") == "load":
                    with reports.cond:
                        if reports.load is None:
                            reports.load = (now, report)
                        reports.cond.notify_all()
            self._send(204, "text/plain", b"")

    httpd = ThreadingHTTPServer((HOST, port), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


class Desktop:
    """Xvfb on a free display, with Openbox so windows are mapped as on a real desktop."""

    def __init__(self, workdir):
        self.procs = []
        read_fd, write_fd = os.pipe()
        log = open(workdir / "xvfb.log", "wb")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=log, stderr=log)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise SystemExit(f"Xvfb did not start: {(workdir / 'xvfb.log').read_text()}")
        self.display = f":{number}"
        env = dict(os.environ, DISPLAY=self.display)
        wm_log = open(workdir / "openbox.log", "wb")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=wm_log, stderr=wm_log))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-display", self.display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                                 capture_output=True, text=True)
            if "window id" in out.stdout:
                break
            time.sleep(0.1)

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the name (state first), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # The name may hold spaces and parentheses; the fields after it do not.
    return stat[stat.rindex(")") + 2:].split()


def all_parents():
    """pid -> ppid for every process."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (fields := stat_fields(entry)) is not None:
            parents[int(entry)] = int(fields[1])
    return parents


def subtree(root):
    parents = all_parents()
    children = {}
    for pid, ppid in parents.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in parents:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def program_pid(wrapper_pid, exe, timeout=10.0):
    """The program's pid among the children of its dbus-run-session wrapper."""
    exe = os.path.realpath(exe)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid, ppid in all_parents().items():
            if ppid != wrapper_pid:
                continue
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == exe:
                    return pid
            except OSError:
                pass
        time.sleep(0.02)
    return None


MEMORY_FIELDS = ("Pss", "Pss_Anon", "Pss_File")


def memory_kib(pid):
    """PSS of the process, whole and split: pages of files (libraries) are shared with every
    other process that maps them, anonymous pages (heaps) hardly ever are."""
    found = dict.fromkeys(MEMORY_FIELDS, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in found:
                    found[key] = int(rest.split()[0])
    except OSError:
        pass
    return found


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ms(pids):
    """User + system CPU time of the processes: less sensitive than wall time to a busy machine."""
    total = 0
    for pid in pids:
        if (fields := stat_fields(pid)) is not None:
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total * 1000.0 / TICKS


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Profile:
    """Fresh XDG folders and HOME; reused for the warm run."""

    def __init__(self, parent):
        self.root = Path(tempfile.mkdtemp(prefix="profile-", dir=parent))
        for name in ("home", "data", "config", "cache"):
            (self.root / name).mkdir()

    def env(self, display):
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "HOME": str(self.root / "home"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def stop(wrapper, pids):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(wrapper.pid, sig)
        except ProcessLookupError:
            pass
        # Helpers that left the process group still belong to this sample.
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            alive = [p for p in pids if os.path.exists(f"/proc/{p}") and not is_zombie(p)]
            if wrapper.poll() is not None and not alive:
                return
            time.sleep(0.02)


def is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        return stat[stat.rindex(")") + 2] == "Z"
    except OSError:
        return True


def run_sample(program, args, profile, display, reports, log_path):
    reports.reset()
    with open(log_path, "ab") as log:
        t0 = time.monotonic()
        wrapper = subprocess.Popen(["dbus-run-session", "--", program, *args], env=profile.env(display),
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    pid = None
    try:
        pid = program_pid(wrapper.pid, program)
        with reports.cond:
            reports.pid = pid
        load = reports.wait_load(LOAD_TIMEOUT)
        if pid is None or load is None:
            raise RuntimeError(f"{program}: no load report within {LOAD_TIMEOUT:.0f} s "
                               f"(its output: {log_path}, kept with --keep-logs)")
        t_load, report = load
        cpu_at_load = cpu_ms(subtree(pid))
        time.sleep(SETTLE_SECONDS)
        pids = subtree(pid)
        per_process = {}
        totals = dict.fromkeys(MEMORY_FIELDS, 0)
        for p in pids:
            mem = memory_kib(p)
            name = comm(p)
            per_process[name] = per_process.get(name, 0) + mem["Pss"]
            for k in MEMORY_FIELDS:
                totals[k] += mem[k]
        return {
            "load_ms": (t_load - t0) * 1000.0,
            "request_ms": (reports.page_request - t0) * 1000.0 if reports.page_request else None,
            "page_load_ms": report.get("t"),
            "cpu_ms_at_load": cpu_at_load,
            "ui_cpu_ms_at_request": reports.ui_cpu_at_request,
            "pss_kib": totals["Pss"],
            "pss_anon_kib": totals["Pss_Anon"],
            "pss_file_kib": totals["Pss_File"],
            "pss_by_process_kib": per_process,
            "processes": len(pids),
        }
    finally:
        stop(wrapper, subtree(pid) if pid else [])


def summarize(samples):
    loads = [s["load_ms"] for s in samples]
    requests = [s["request_ms"] for s in samples if s["request_ms"] is not None]
    names = sorted({n for s in samples for n in s["pss_by_process_kib"]})
    return {
        "samples": len(samples),
        "load_ms_median": statistics.median(loads),
        "load_ms_min": min(loads),
        "load_ms_max": max(loads),
        "request_ms_median": statistics.median(requests) if requests else None,
        "cpu_ms_at_load_median": statistics.median(s["cpu_ms_at_load"] for s in samples),
        "ui_cpu_ms_at_request_median": statistics.median(
            s["ui_cpu_ms_at_request"] for s in samples if s["ui_cpu_ms_at_request"] is not None),
        "pss_mib_median": statistics.median(s["pss_kib"] for s in samples) / 1024.0,
        "pss_anon_mib_median": statistics.median(s["pss_anon_kib"] for s in samples) / 1024.0,
        "pss_file_mib_median": statistics.median(s["pss_file_kib"] for s in samples) / 1024.0,
        "pss_mib_by_process_median": {
            n: statistics.median(s["pss_by_process_kib"].get(n, 0) for s in samples) / 1024.0 for n in names},
    }


def ratios(results, profile):
    """Shell over minimal: of the medians, and the median of the per-round ratios (each round
    runs both programs back to back, so the machine's drift cancels out)."""
    sh, mi = results["shell"][profile], results["minimal"][profile]
    out = {}
    for key, field in (("load", "load_ms"), ("request", "request_ms"), ("cpu", "cpu_ms_at_load"),
                       ("ui_cpu_req", "ui_cpu_ms_at_request"),
                       ("pss", "pss_kib"), ("pss_anon", "pss_anon_kib"), ("pss_file", "pss_file_kib")):
        pairs = [(x[field], y[field]) for x, y in zip(sh["samples"], mi["samples"])
                 if x[field] is not None and y[field] is not None]
        a, b = [x for x, _ in pairs], [y for _, y in pairs]
        out[key] = statistics.median(a) / statistics.median(b)
        per_round = [x / y for x, y in pairs]
        out[key + "_paired"] = statistics.median(per_round)
        out[key + "_paired_ci"] = median_interval(per_round)
    return out


def median_interval(values, resamples=4000, seed=1):
    """95 % bootstrap interval of the median. One start varies by 10-15 % from the next on a
    2-core machine, so the median of 20 per-round ratios is only good to about +/-5 %; the
    interval says how far a figure can be trusted against a bound such as 1.03."""
    rng = random.Random(seed)
    medians = sorted(statistics.median(rng.choices(values, k=len(values))) for _ in range(resamples))
    return medians[int(0.025 * resamples)], medians[int(0.975 * resamples) - 1]


def print_table(results, profiles):
    print()
    header = (f"{'profile':<7} {'program':<8} {'load med':>9} {'min':>8} {'max':>8} "
              f"{'1st req':>8} {'UI CPU':>8} {'CPU':>8} {'PSS med':>10} {'anon':>9} {'file':>9}")
    print(header)
    print("-" * len(header))
    for profile in profiles:
        for name in ("shell", "minimal"):
            s = results[name][profile]["summary"]
            print(f"{profile:<7} {name:<8} {s['load_ms_median']:>7.0f}ms {s['load_ms_min']:>6.0f}ms "
                  f"{s['load_ms_max']:>6.0f}ms {s['request_ms_median']:>6.0f}ms "
                  f"{s['ui_cpu_ms_at_request_median']:>6.0f}ms "
                  f"{s['cpu_ms_at_load_median']:>6.0f}ms {s['pss_mib_median']:>7.1f}MiB "
                  f"{s['pss_anon_mib_median']:>6.1f}MiB {s['pss_file_mib_median']:>6.1f}MiB")
        r = results["ratios"][profile]
        for label, suffix in (("ratio", ""), ("paired", "_paired")):
            print(f"{profile:<7} {label:<8} {r['load' + suffix]:>9.3f} {'':>8} {'':>8} "
                  f"{r['request' + suffix]:>8.3f} {r['ui_cpu_req' + suffix]:>8.3f} {r['cpu' + suffix]:>8.3f} "
                  f"{r['pss' + suffix]:>10.3f} "
                  f"{r['pss_anon' + suffix]:>9.3f} {r['pss_file' + suffix]:>9.3f}")
        interval = {k: "{:.2f}-{:.2f}".format(*r[k + "_paired_ci"])
                    for k in ("load", "request", "ui_cpu_req", "cpu", "pss", "pss_anon", "pss_file")}
        print(f"{profile:<7} {'95% CI':<8} {interval['load']:>9} {'':>8} {'':>8} {interval['request']:>8} "
              f"{interval['ui_cpu_req']:>8} {interval['cpu']:>8} {interval['pss']:>10} "
              f"{interval['pss_anon']:>9} {interval['pss_file']:>9}")
    print("load: spawn to the page's load report; 1st req: spawn to the request for the page; UI CPU: user+system")
    print("time of the program's own process when the page's request arrives; CPU: user+system time of its\n"
          "process tree at the load report; PSS after settling, and its anonymous and file-backed parts; medians.")
    print("ratio: shell/minimal of the medians; paired: median of the per-round shell/minimal ratios;")
    print("95% CI: bootstrap interval of the paired median.")
    print()
    print("median PSS by process (MiB):")
    for profile in profiles:
        for name in ("shell", "minimal"):
            parts = results[name][profile]["summary"]["pss_mib_by_process_median"]
            print(f"  {profile:<5} {name:<8} " + ", ".join(f"{n} {v:.1f}" for n, v in parts.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=10, help="rounds; each runs both programs (default 10)")
    parser.add_argument("--shell", default=str(ROOT / "build/release/src/tesk-desktop-e2e"),
                        help="the shell built for the loopback server (default: the release build's)")
    parser.add_argument("--minimal", default=str(ROOT / "build/release/bench/startup/minimal_webview"),
                        help="the bare web view, given the page's URL (default: the release build's)")
    parser.add_argument("--json", help="write the results and every sample to this file")
    parser.add_argument("--no-warm", action="store_true", help="cold profiles only")
    parser.add_argument("--keep-logs", action="store_true", help="keep the programs' output folder")
    parser.add_argument("--port", type=int,
                        help="the loopback port the shell loads (default: TESK_E2E_PORT of the shell's build, "
                             "else $TESK_E2E_PORT, else 47801)")
    opts = parser.parse_args()
    # A plain SIGTERM would skip the clean-up below and leave the desktop and a sample running.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))

    port = opts.port or built_port(opts.shell) or int(os.environ.get("TESK_E2E_PORT") or DEFAULT_PORT)
    start_url = f"http://{HOST}:{port}/auth"
    print(f"serving {start_url}", flush=True)
    programs = {"shell": (opts.shell, []), "minimal": (opts.minimal, [start_url])}
    for name, (path, _) in programs.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"{name} program not found: {path} (build the release preset with TESK_BUILD_GTK=ON)")
    profiles = ["cold"] if opts.no_warm else ["cold", "warm"]

    workdir = Path(tempfile.mkdtemp(prefix="tesk-startup-bench-"))
    reports = Reports()
    try:
        httpd = start_server(reports, port)
    except OSError as e:
        sys.exit(f"cannot listen on {HOST}:{port}: {e}")
    desktop = Desktop(workdir)
    results = {name: {p: {"samples": []} for p in profiles} for name in programs}
    try:
        for i in range(opts.samples):
            # Alternate which program goes first, so drift and order effects hit both.
            order = ["shell", "minimal"] if i % 2 == 0 else ["minimal", "shell"]
            for name in order:
                path, args = programs[name]
                for _ in range(3):
                    profile = Profile(workdir)
                    try:
                        got = [run_sample(path, args, profile, desktop.display, reports, workdir / f"{name}.log")
                               for _ in profiles]
                        break
                    except RuntimeError as e:
                        print(f"sample {i + 1} {name}: {e}; retrying", file=sys.stderr, flush=True)
                    finally:
                        profile.remove()
                else:
                    sys.exit(f"{name} failed three times in a row")
                for p, sample in zip(profiles, got):
                    results[name][p]["samples"].append(sample)
                    print(f"sample {i + 1:>2}/{opts.samples} {name:<7} {p:<4} load {sample['load_ms']:7.1f} ms"
                          f"  PSS {sample['pss_kib'] / 1024:6.1f} MiB", flush=True)
    finally:
        desktop.close()
        httpd.shutdown()
        httpd.server_close()
        if opts.keep_logs:
            print(f"program output kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    for name in programs:
        for p in profiles:
            results[name][p]["summary"] = summarize(results[name][p]["samples"])
    results["ratios"] = {p: ratios(results, p) for p in profiles}
    print_table(results, profiles)

    if opts.json:
        out = {
            "date": datetime.now(timezone.utc).isoformat(timespec="seconds"),
            "samples": opts.samples,
            "settle_seconds": SETTLE_SECONDS,
            "programs": {name: os.path.realpath(path) for name, (path, _) in programs.items()},
            "results": results,
        }
        Path(opts.json).write_text(json.dumps(out, indent=2) + "\n")


if __name__ == "__main__":
    main()
