# Sourced by the Wine scripts: one quiet prefix per build tree, no Mono or Gecko prompts.
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build tree}"
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
WINE=${WINE:-wine}
