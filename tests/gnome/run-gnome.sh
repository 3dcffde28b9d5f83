#!/usr/bin/env bash
# Runs the GNOME end-to-end tests inside a session of their own: a private network namespace
# (so the loopback service's port is free whatever else runs), private home and XDG folders, a
# stand-in system bus (GNOME Shell stops at start-up without one, on logind) and a session bus.
# The tests start one headless GNOME Shell on Wayland in that session and share it.
#
#   run-gnome.sh SHELL_EXECUTABLE OUTPUT_FOLDER [pytest args...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TESK_GNOME_NETNS:-}" ]; then
  # Without root, a user namespace of its own grants the network namespace.
  user=()
  [ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
  exec env TESK_GNOME_NETNS=1 unshare "${user[@]}" --net -- "$0" "$@"
fi
ip link set lo up

export TESK_E2E_EXE=${1:?usage: run-gnome.sh SHELL_EXECUTABLE OUTPUT_FOLDER [pytest args...]}
export TESK_GNOME_OUTPUT=${2:?usage: run-gnome.sh SHELL_EXECUTABLE OUTPUT_FOLDER [pytest args...]}
shift 2
mkdir -p "$TESK_GNOME_OUTPUT"

root=$(mktemp -d /tmp/tesk-gnome.XXXXXX)
cleanup() {
  [ -n "${system_bus_pid:-}" ] && kill "$system_bus_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache \
  XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_DATA_HOME/gnome-shell/extensions" \
  "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME NO_AT_BRIDGE=1 GTK_A11Y=none

dbus-daemon --session --nofork --address="unix:path=$root/system-bus" >"$root/system-bus.log" 2>&1 &
system_bus_pid=$!
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$root/system-bus

# Settings from a key file: the two extensions on, nothing GNOME shows a new user, and no
# animations, so that a window or a banner takes clicks as soon as it shows.
export GSETTINGS_BACKEND=keyfile
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'KEYS'
[org/gnome/shell]
enabled-extensions=['ubuntu-appindicators@ubuntu.com', 'tesk-test@tesk.test']
disable-extension-version-validation=true
welcome-dialog-last-shown-version='999'
[org/gnome/desktop/interface]
enable-animations=false
KEYS
cp -r "$here/extension" "$XDG_DATA_HOME/gnome-shell/extensions/tesk-test@tesk.test"
export TESK_GNOME_EVENTS=$root/events.jsonl TESK_GNOME_ROOT=$root

# Debian's pytest belongs to /usr/bin/python3, which need not be the python3 first on PATH.
dbus-run-session -- /usr/bin/python3 -m pytest "$here" -p no:cacheprovider -q "$@"
