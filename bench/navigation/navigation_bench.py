#!/usr/bin/python3
"""In-app navigation: the shell against a bare web view walking the same pages.

The loopback server's start page sends the window on a walk through N in-app pages, each
of which, once loaded, sets `location.href` to the next. The time per page runs from the
server's receipt of the request for the first page to its receipt of the request for the
last, divided by the steps between them: each step is one full navigation (request,
response, parse, the `load` event, the script's next navigation).

Each round runs both programs in fresh profiles, alternating which goes first so that
drift hits both; the figure to watch is the median of the per-round shell/bare ratios.

    /usr/bin/python3 bench/navigation/navigation_bench.py [--samples N] [--pages N] [--json PATH]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone
from http.server import ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "startup"))
# The desktop, fresh profiles, process bookkeeping and the bootstrap interval are the
# start-up benchmark's.
from startup_bench import (DEFAULT_PORT, HOST, Desktop, PageHandler, Profile, built_port, cpu_ms,  # noqa: E402
                           median_interval, program_pid, stop, subtree)

WALK_TIMEOUT = 300.0
# An in-app path of the service: the shell keeps these in its window.
WALK_PATH = "/watchlist/"

# One page of the app: a header with in-app links, a watch list and a little script, of the
# kind the service shows between navigations. {step}, {next} and {last} are filled in.
WALK_PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Watch list {step} - Tesk</title>
<style>
  :root {{ --bg: #08090b; --panel: #14161a; --line: #262a31; --text: #e8eaed; --muted: #9aa0a6;
          --accent: #5b8cff; --up: #3ddc84; --down: #ff6b6b; }}
  * {{ box-sizing: border-box; }}
  html, body {{ margin: 0; background: var(--bg); color: var(--text);
               font: 14px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }}
  header {{ display: flex; align-items: center; gap: 20px; padding: 12px 24px;
           border-bottom: 1px solid var(--line); background: var(--panel); }}
  header a {{ color: var(--muted); text-decoration: none; }}
  header a.on {{ color: var(--text); }}
  .logo {{ width: 28px; height: 28px; border-radius: 7px;
          background: linear-gradient(135deg, var(--accent), #a06bff); }}
  main {{ padding: 24px; max-width: 1100px; margin: 0 auto; }}
  h1 {{ font-size: 20px; margin: 0 0 16px; font-weight: 600; }}
  table {{ width: 100%; border-collapse: collapse; }}
  th, td {{ padding: 8px 10px; border-bottom: 1px solid var(--line); text-align: right; }}
  th:first-child, td:first-child {{ text-align: left; }}
  th {{ color: var(--muted); font-weight: 500; font-size: 12px; text-transform: uppercase; }}
  .up {{ color: var(--up); }} .down {{ color: var(--down); }}
</style>
</head>
<body>
<header><div class="logo" aria-hidden="true"></div>
  <a class="on" href="/watchlist/{step}">Watch list</a><a href="/tools/screener">Screener</a>
  <a href="/news">News</a><a href="/account">Account</a></header>
<main>
  <h1>Watch list</h1>
  <table id="quotes"><thead><tr><th>Symbol</th><th>Last</th><th>Change</th><th>Volume</th></tr></thead>
  <tbody></tbody></table>
</main>
<script>
(function () {{
  var symbols = ['AAPL', 'MSFT', 'NVDA', 'AMZN', 'GOOG', 'META', 'TSLA', 'AVGO', 'JPM', 'V',
                 'LLY', 'UNH', 'XOM', 'MA', 'JNJ', 'PG', 'HD', 'COST', 'ABBV', 'MRK'];
  var body = document.querySelector('#quotes tbody');
  var seed = {step} + 1;
  symbols.forEach(function (s) {{
    seed = (seed * 16807) % 2147483647;
    var change = ((seed % 1000) - 500) / 100;
    var row = document.createElement('tr');
    row.innerHTML = '<td>' + s + '</td><td>' + (100 + seed % 400).toFixed(2) + '</td><td class="' +
        (change < 0 ? 'down' : 'up') + '">' + change.toFixed(2) + '%</td><td>' + (seed % 90000) + '</td>';
    body.appendChild(row);
  }});
  window.addEventListener('load', function () {{
    if ({step} >= {last}) return;
    // Where this page's time went, by the engine's own clock, for the server to read from
    // the next page's address: the previous page's navigation call to this fetch, then the
    // request, the response, parsing up to DOMContentLoaded, and on to the load event.
    var nav = performance.getEntriesByType('navigation')[0];
    var called = Number(new URLSearchParams(location.search).get('c'));
    var phases = [called ? performance.timeOrigin + nav.fetchStart - called : -1,
                  nav.requestStart - nav.fetchStart, nav.responseEnd - nav.requestStart,
                  nav.domContentLoadedEventEnd - nav.responseEnd, nav.loadEventStart - nav.domContentLoadedEventEnd];
    location.href = '{next}?p=' + phases.map(function (x) {{ return x.toFixed(2); }}).join(',') +
        '&c=' + (performance.timeOrigin + performance.now()).toFixed(2);
  }});
}})();
</script>
</body>
</html>
"""

START_PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Tesk</title></head>
<body><script>addEventListener('load', function () { location.href = '/watchlist/0'; });</script></body></html>
"""


class Walk:
    """Receive times (time.monotonic) of the walk's first and last requests."""

    def __init__(self, pages):
        self.pages = pages
        self.cond = threading.Condition()
        self.reset()

    def reset(self):
        with self.cond:
            self.first = None
            self.last = None
            self.pid = None  # the program's own (UI) process, once known
            self.cpu_first = None  # (UI, all) CPU ms at the first page's request
            self.cpu_last = None
            self.phases = []  # per page: PHASES, in ms

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.last is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True


def start_server(walk, port):
    class Handler(PageHandler):
        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path == "/auth":
                return self._send(200, "text/html; charset=utf-8", START_PAGE)
            if path.startswith(WALK_PATH) and path[len(WALK_PATH):].isdigit():
                step = int(path[len(WALK_PATH):])
                now = time.monotonic()
                with walk.cond:
                    if step == 0 and walk.first is None:
                        walk.first = now
                        if walk.pid is not None:
                            walk.cpu_first = (cpu_ms([walk.pid]), cpu_ms(subtree(walk.pid)))
                    elif step == walk.pages and walk.first is not None and walk.last is None:
                        walk.last = now
                        if walk.pid is not None:
                            walk.cpu_last = (cpu_ms([walk.pid]), cpu_ms(subtree(walk.pid)))
                        walk.cond.notify_all()
                    if walk.first is not None and (walk.last is None or step == walk.pages):
                        # The previous page's phases (page 0's, with no handoff, are left out).
                        phases = parse_qs(query).get("p", [""])[0].split(",")
                        try:
                            walk.phases.append([float(x) for x in phases])
                        except ValueError:
                            pass
                page = WALK_PAGE.format(step=step, next=f"{WALK_PATH}{step + 1}", last=walk.pages)
                return self._send(200, "text/html; charset=utf-8", page.encode())
            self._send(404, "text/plain", b"not found")

    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a program stopped after its walk drops its connections

    httpd = Server((HOST, port), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def run_sample(program, args, profile, display, walk, log_path):
    walk.reset()
    with open(log_path, "ab") as log:
        wrapper = subprocess.Popen(["dbus-run-session", "--", program, *args], env=profile.env(display),
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    pid = None
    try:
        pid = program_pid(wrapper.pid, program)
        with walk.cond:
            walk.pid = pid
        if pid is None or not walk.wait(WALK_TIMEOUT):
            raise RuntimeError(f"{program}: the walk did not finish within {WALK_TIMEOUT:.0f} s "
                               f"(its output: {log_path}, kept with --keep-logs)")
        sample = {"page_ms": (walk.last - walk.first) * 1000.0 / walk.pages}
        if walk.cpu_first is not None:
            sample["ui_cpu_page_ms"] = (walk.cpu_last[0] - walk.cpu_first[0]) / walk.pages
            sample["cpu_page_ms"] = (walk.cpu_last[1] - walk.cpu_first[1]) / walk.pages
        complete = [p for p in walk.phases if len(p) == len(PHASES) and p[0] >= 0]
        if complete:
            for i, (key, _) in enumerate(PHASES):
                sample[key] = statistics.fmean(p[i] for p in complete)
        return sample
    finally:
        stop(wrapper, subtree(pid) if pid else [])


# A page's phases as the page itself measures them (means over the walk, which add up to the
# time per page but for the load handler's own run).
PHASES = (("handoff_ms", "  handoff"), ("to_request_ms", "  to request"), ("response_ms", "  response"),
          ("parse_ms", "  to DCL"), ("to_load_ms", "  to load"))
FIELDS = (("page_ms", "per page"), *PHASES, ("ui_cpu_page_ms", "UI CPU/page"), ("cpu_page_ms", "CPU/page"))


def paired(shell, minimal, field):
    pairs = [(x[field], y[field]) for x, y in zip(shell, minimal) if field in x and field in y and y[field] > 0]
    if not pairs:
        return None
    per_round = [x / y for x, y in pairs]
    return {"shell_median": statistics.median(x for x, _ in pairs),
            "minimal_median": statistics.median(y for _, y in pairs),
            "paired": statistics.median(per_round),
            "paired_ci": median_interval(per_round)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=5, help="rounds; each runs both programs (default 5)")
    parser.add_argument("--pages", type=int, default=200, help="navigations per walk (default 200)")
    parser.add_argument("--shell", default=str(ROOT / "build/release/src/tesk-desktop-e2e"),
                        help="the shell built for the loopback server (default: the release build's)")
    parser.add_argument("--minimal", default=str(ROOT / "build/release/bench/startup/minimal_webview"),
                        help="the bare web view, given the start page's URL (default: the release build's)")
    parser.add_argument("--only", choices=("shell", "minimal"), help="run one program alone (for profiling)")
    parser.add_argument("--json", help="write the results and every sample to this file")
    parser.add_argument("--keep-logs", action="store_true", help="keep the programs' output folder")
    parser.add_argument("--port", type=int,
                        help="the loopback port the shell loads (default: TESK_E2E_PORT of the shell's build, "
                             "else $TESK_E2E_PORT, else 47801)")
    opts = parser.parse_args()
    if opts.pages < 1:
        parser.error("--pages must be at least 1")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))

    port = opts.port or built_port(opts.shell) or int(os.environ.get("TESK_E2E_PORT") or DEFAULT_PORT)
    start_url = f"http://{HOST}:{port}/auth"
    print(f"serving {start_url}; {opts.samples} rounds of {opts.pages} pages; "
          f"load average {os.getloadavg()[0]:.2f}", flush=True)
    programs = {"shell": (opts.shell, []), "minimal": (opts.minimal, [start_url])}
    if opts.only:
        programs = {opts.only: programs[opts.only]}
    for name, (path, _) in programs.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"{name} program not found: {path} (build the release preset with TESK_BUILD_GTK=ON)")

    workdir = Path(tempfile.mkdtemp(prefix="tesk-navigation-bench-"))
    walk = Walk(opts.pages)
    try:
        httpd = start_server(walk, port)
    except OSError as e:
        sys.exit(f"cannot listen on {HOST}:{port}: {e}")
    desktop = Desktop(workdir)
    samples = {name: [] for name in programs}
    load_start = os.getloadavg()
    try:
        for i in range(opts.samples):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                path, args = programs[name]
                for _ in range(3):
                    profile = Profile(workdir)
                    try:
                        sample = run_sample(path, args, profile, desktop.display, walk, workdir / f"{name}.log")
                        break
                    except RuntimeError as e:
                        print(f"round {i + 1} {name}: {e}; retrying", file=sys.stderr, flush=True)
                    finally:
                        profile.remove()
                else:
                    sys.exit(f"{name} failed three times in a row")
                samples[name].append(sample)
                cpu = (f"  UI CPU {sample['ui_cpu_page_ms']:5.2f} ms  CPU {sample['cpu_page_ms']:5.2f} ms"
                       if "cpu_page_ms" in sample else "")
                print(f"round {i + 1:>2}/{opts.samples} {name:<7} {sample['page_ms']:6.2f} ms/page{cpu}",
                      flush=True)
    finally:
        desktop.close()
        httpd.shutdown()
        httpd.server_close()
        if opts.keep_logs:
            print(f"program output kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    load_end = os.getloadavg()

    print()
    results = {}
    if len(programs) == 2:
        print(f"{'':<12} {'shell':>9} {'bare':>9} {'paired':>8} {'95% CI':>11}")
        for field, label in FIELDS:
            r = paired(samples["shell"], samples["minimal"], field)
            if r is None:
                continue
            results[field] = r
            print(f"{label:<12} {r['shell_median']:>7.2f}ms {r['minimal_median']:>7.2f}ms {r['paired']:>8.3f} "
                  f"{r['paired_ci'][0]:>5.2f}-{r['paired_ci'][1]:.2f}")
        print("medians over rounds; paired: median of the per-round shell/bare ratios; 95% CI: bootstrap "
              "interval of it.\nPhases, by the page's clock, means over each walk: handoff: the previous page's "
              "navigation call to the fetch;\nto request: fetch to request; response: request to the "
              "response's end; to DCL: to DOMContentLoaded's end; to load: on to the load event.")
    else:
        for name, got in samples.items():
            print(f"{name}: {statistics.median(s['page_ms'] for s in got):.2f} ms/page, "
                  f"{statistics.median(s['cpu_page_ms'] for s in got):.2f} ms CPU/page (medians of {len(got)})")

    print(f"load average {load_start[0]:.2f} at the start, {load_end[0]:.2f} at the end")

    if opts.json:
        out = {
            "date": datetime.now(timezone.utc).isoformat(timespec="seconds"),
            "samples": opts.samples,
            "pages": opts.pages,
            "load_average": {"start": load_start, "end": load_end},
            "programs": {name: os.path.realpath(path) for name, (path, _) in programs.items()},
            "results": results,
            "rounds": samples,
        }
        Path(opts.json).write_text(json.dumps(out, indent=2) + "\n")


if __name__ == "__main__":
    main()
