#!/usr/bin/env bash
# Runs end-to-end tests inside a desktop of their own: a private network namespace (so the
# loopback test server can listen on the port the test build was made for, whatever else runs
# beside it), an X server (Xvfb) on a free display, the Openbox window manager (so minimize,
# restore and focus behave as on a real desktop) and a private D-Bus session bus.
#
#   run-e2e.sh SHELL_EXECUTABLE [pytest args...]   (by default every test in this folder)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TESK_E2E_NETNS:-}" ]; then
  # Without root, a user namespace of its own grants the right to make the network one.
  [ "$(id -u)" -eq 0 ] && as_root=() || as_root=(--map-root-user)
  exec env TESK_E2E_NETNS=1 unshare --net "${as_root[@]}" -- "$0" "$@"
fi
ip link set lo up

export TESK_E2E_EXE=${1:?usage: run-e2e.sh SHELL_EXECUTABLE [pytest args...]}
shift
[ $# -gt 0 ] || set -- "$here"

workdir=$(mktemp -d /tmp/tesk-e2e-display.XXXXXX)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

# start_desktop: Xvfb on a free display, then Openbox; fails when Openbox cannot activate
# windows in time. -displayfd picks a free display number and writes it once the server is
# ready. The number is claimed by a lock file in /tmp, which every namespace shares.
start_desktop() {
  : >"$workdir/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
  [ -s "$workdir/display" ] || { echo "Xvfb did not start:"; cat "$workdir/xvfb.log"; return 1; }
  export DISPLAY=":$(head -n1 "$workdir/display")"
  openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
  wm_pid=$!
  # Ready once it says it can activate windows; a busy machine can take a while to get there.
  # Openbox gone means this display will not do (it could not open it); a query of a server
  # that never answers (seen when another session's X server took the same display number at
  # the same moment) is given up on, so that a new server is tried.
  for _ in $(seq 300); do
    kill -0 "$wm_pid" 2>/dev/null || break
    timeout 5 xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW' && return 0
    sleep 0.1
  done
  echo "Openbox did not start on $DISPLAY:"
  cat "$workdir/openbox.log" "$workdir/xvfb.log"
  return 1
}

# Now and then, under load, a fresh display cannot be opened at all (Openbox: "Failed to open
# the display"): a new X server is tried, twice at most, before the file fails.
for attempt in 1 2 3; do
  start_desktop && break
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
  wait "$wm_pid" "$xvfb_pid" 2>/dev/null || true
  wm_pid= xvfb_pid=
  [ "$attempt" -lt 3 ] || exit 1
done

# A runtime folder of the session's own, as a login gives: the accessibility bus that the session
# bus starts puts its socket there, and in a folder shared with another session running beside
# this one, that session's bus would take it away.
export XDG_RUNTIME_DIR=$workdir/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Debian's pytest belongs to /usr/bin/python3, which need not be the python3 first on PATH.
dbus-run-session -- /usr/bin/python3 -m pytest -p no:cacheprovider -q "$@"
