#!/usr/bin/env bash
# Runs one file of the Windows program tests in the Wine prefix slot CTest gave it (a resource
# of type wine_prefix, from the windows test preset's resource file), so that files in other
# slots run beside it. Without a slot (ctest without that file) the files take turns in the
# shared prefix.
#   run-wine-file.sh TEST_FILE [pytest args...]   (TESK_WINEPREFIX names the shared prefix)
set -euo pipefail
: "${TESK_WINEPREFIX:?}"
slot=${CTEST_RESOURCE_GROUP_0_WINE_PREFIX:-}  # "id:NAME,slots:1"
pytest=(/usr/bin/python3 -m pytest -q -p no:cacheprovider "$@")
if [ -n "$slot" ]; then
  slot=${slot#id:}
  export TESK_WINEPREFIX=$TESK_WINEPREFIX-${slot%%,*}
  exec "${pytest[@]}"
fi
exec flock "$TESK_WINEPREFIX.lock" "${pytest[@]}"
