#!/usr/bin/env bash
# Creates the Wine prefix the Windows tests share, once per build tree: a fresh prefix takes
# a while to initialise, so the tests reuse it.
#   wine-prefix.sh PREFIX
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${1:?usage: wine-prefix.sh PREFIX}
source "$here/wine-env.sh"
if [ ! -f "$WINEPREFIX/.tesk-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # No display is needed to create the prefix.
  DISPLAY= wineboot --init
  wineserver --wait
  touch "$WINEPREFIX/.tesk-ready"
fi
echo "Wine prefix ready: $WINEPREFIX"
