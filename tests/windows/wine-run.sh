#!/usr/bin/env bash
# Runs a cross-built program under Wine in the build tree's prefix (made by wine-prefix.sh):
#   WINEPREFIX=... wine-run.sh PROGRAM.exe [ARG...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh"
exec "$WINE" "$@"
