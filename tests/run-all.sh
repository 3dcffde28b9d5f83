#!/usr/bin/env bash
# Everything `make test` does: packages, builds, tests. Most of the test time is spent waiting
# (on the web engine, the display, Wine) rather than on the CPU, so the tests start as soon as
# their tree is built and run beside the other trees' builds, which take the CPU the tests
# leave at a lower priority; likewise the packages only the tests need install while the debug
# tree builds. The background runs keep their output in a log each, shown at the end; any
# failure fails the whole run.
#   tests/run-all.sh JOBS
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${1:-2}
# One compile more than there are cores: the tests beside the builds leave gaps, and a link
# step leaves all but one core idle.
build_jobs=$((jobs + 1))
mkdir -p build
started=$(date +%s)
# stage WHAT: says what starts or ends, with the seconds since the start, so that a run's log
# shows where its time went.
stage() { echo "[make test +$(($(date +%s) - started))s] $*"; }

bash scripts/install-deps.sh build || exit 1
deps_pid=
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  bash scripts/install-deps.sh >build/deps-output.log 2>&1 &
  deps_pid=$!
else
  bash scripts/install-deps.sh || exit 1  # sudo may ask for a password: not in the background
fi
debug_built=0
stage "debug build: start"
cmake --preset debug >/dev/null && cmake --build --preset debug -j "$build_jobs" && debug_built=1
if [ -n "$deps_pid" ] && ! wait "$deps_pid"; then
  cat build/deps-output.log
  exit 1
fi
[ "$debug_built" -eq 1 ] || exit 1
stage "debug build and packages: done"

status=0
names=()
pids=()
logs=()

# beside NAME LOG COMMAND...: runs COMMAND in the background at normal priority.
beside() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  stage "$name: start"
  (
    "$@"
    run_status=$?
    stage "$name: done"
    exit "$run_status"
  ) >"$log" 2>&1 &
  names+=("$name")
  pids+=($!)
  logs+=("$log")
}

# The end-to-end, contract and packaging tests of the debug tree, which `make` has built. Each
# end-to-end file runs in a desktop and a network namespace of its own and spends most of its
# time waiting on the engine, so two run side by side; the builds below are niced and yield.
# The GNOME group runs beside them, in a session and a network namespace of its own.
beside "native tests" build/debug/ctest-output.log ctest --preset debug -j 2 -LE gnome
beside "GNOME tests" build/debug/gnome-output.log ctest --preset debug -L gnome

# Without dotnet the Windows half cannot run: a CI run fails, any other says so last.
windows_note=$(bash tests/windows-gate.sh)
case $? in
  0)
    stage "Windows build: start"
    if nice cmake --preset windows >/dev/null && nice cmake --build --preset windows -j "$build_jobs"; then
      beside "Windows tests under Wine" build/windows/ctest-output.log ctest --preset windows
    else
      status=1
    fi
    ;;
  2) echo "$windows_note" ;;
  *)
    echo "$windows_note"
    status=1
    ;;
esac

beside "fuzzers" build/fuzz-output.log bash fuzz/run-short.sh

stage "sanitizer build: start"
if nice cmake --preset asan >/dev/null && nice cmake --build --preset asan -j "$build_jobs"; then
  stage "unit tests under the sanitizers: start"
  ctest --preset asan -j "$jobs" || status=1
  stage "unit tests under the sanitizers: done"
else
  status=1
fi

for i in "${!pids[@]}"; do
  run_status=0
  wait "${pids[$i]}" || run_status=$?
  echo "== ${names[$i]} (${logs[$i]}) =="
  if [ "$run_status" -ne 0 ]; then
    cat "${logs[$i]}"
    status=1
  else
    tail -n 4 "${logs[$i]}"
  fi
done
# The last line, whatever came before: what did not run.
[ -n "$windows_note" ] && echo "$windows_note"
exit "$status"
