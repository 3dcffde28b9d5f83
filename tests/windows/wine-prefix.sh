#!/usr/bin/env bash
# Creates the Wine prefix the Windows tests share, once per build tree: a fresh prefix takes
# a while to initialise, so the tests reuse it. Each SLOT is a copy of it, a prefix of its own
# for the test files that run side by side (see run-wine-file.sh); the copies are made here,
# before any test starts Wine in the prefix they copy.
#   wine-prefix.sh PREFIX [SLOT...]   (a slot's prefix is PREFIX-SLOT)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${1:?usage: wine-prefix.sh PREFIX [SLOT...]}
shift
source "$here/wine-env.sh"
base=$WINEPREFIX
if [ ! -f "$base/.tesk-ready" ]; then
  rm -rf "$base"
  mkdir -p "$base"
  # No display is needed to create the prefix.
  DISPLAY= wineboot --init
  touch "$base/.tesk-ready"
fi
# The registry is on disk once the prefix's server has ended.
wineserver --wait
for slot in "$@"; do
  if [ ! -f "$base-$slot/.tesk-ready" ]; then
    rm -rf "$base-$slot"
    cp -a "$base" "$base-$slot"
  fi
done
echo "Wine prefix ready: $base${*:+ and its copies for slots $*}"
