#!/usr/bin/env bash
# Every test of `make test`, once the trees are built. The Windows tests spend their time
# waiting on Wine rather than on the CPU, so they run beside the fuzzers and the native
# tests instead of before them; their output is kept in a log and shown at the end.
#   tests/run-all.sh JOBS
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${1:-2}

windows_log=build/windows/ctest-output.log
windows_pid=
if command -v dotnet >/dev/null && [ -f build/windows/CTestTestfile.cmake ]; then
  ctest --preset windows >"$windows_log" 2>&1 &
  windows_pid=$!
fi

status=0
bash fuzz/run-short.sh || status=1
ctest --preset asan -j "$jobs" || status=1
ctest --preset debug -j 1 || status=1

if [ -n "$windows_pid" ]; then
  windows_status=0
  wait "$windows_pid" || windows_status=$?
  echo "== Windows tests under Wine ($windows_log) =="
  if [ "$windows_status" -ne 0 ]; then cat "$windows_log"; status=1; else tail -n 4 "$windows_log"; fi
fi
exit "$status"
