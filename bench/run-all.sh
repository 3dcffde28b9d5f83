#!/usr/bin/env bash
# Runs every benchmark on the release build: URL parsing, page classification, and the
# shell's start-up time and memory against a bare web view, its in-app navigation against the
# same bare web view, and a second launch's hand-off against programs that only load the same
# libraries, and the CPU it takes with a busy page shown and minimized.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
"$build/bench/url_bench" --benchmark_counters_tabular=true
"$build/bench/classification_bench"
/usr/bin/python3 bench/startup/startup_bench.py --shell "$build/src/tesk-desktop-e2e" \
  --minimal "$build/bench/startup/minimal_webview"
/usr/bin/python3 bench/navigation/navigation_bench.py --shell "$build/src/tesk-desktop-e2e" \
  --minimal "$build/bench/startup/minimal_webview"
/usr/bin/python3 bench/handoff/handoff_bench.py --shell "$build/src/tesk-desktop-e2e" \
  --minimal "$build/bench/handoff/minimal_linked" --minimal-gio "$build/bench/handoff/minimal_gio"
/usr/bin/python3 bench/hidden/hidden_cpu.py --shell "$build/src/tesk-desktop-e2e"
