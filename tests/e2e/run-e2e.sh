#!/usr/bin/env bash
# Runs the end-to-end tests inside a desktop of their own: an X server (Xvfb) on a free
# display, the Openbox window manager (so minimize, restore and focus behave as on a real
# desktop) and a private D-Bus session bus.
#
#   run-e2e.sh SHELL_EXECUTABLE [pytest args...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export TESK_E2E_EXE=${1:?usage: run-e2e.sh SHELL_EXECUTABLE [pytest args...]}
shift

workdir=$(mktemp -d /tmp/tesk-e2e-display.XXXXXX)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

# -displayfd picks a free display number and writes it once the server is ready.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
[ -s "$workdir/display" ] || { echo "Xvfb did not start:"; cat "$workdir/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"

openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# Debian's pytest belongs to /usr/bin/python3, which need not be the python3 first on PATH.
dbus-run-session -- /usr/bin/python3 -m pytest "$here" -p no:cacheprovider -q "$@"
