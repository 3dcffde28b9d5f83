#!/usr/bin/env bash
# Packs the per-user installer from the cross build's programs:
#   build-installer.sh [--sign] BIN_DIR OUTFILE VERSION COPYRIGHT
# --sign: tesk.exe, WebView2Loader.dll and copies of the NSIS plugins the installer carries
# (System.dll, nsExec.dll) are signed (sign-file.sh, certificate named by the environment)
# before they are packed, then the uninstaller and the installer as makensis writes them.
# Without it the installer and everything in it are unsigned.
# The packed files carry SOURCE_DATE_EPOCH as their time when it is set, so the unsigned
# installer of a commit is the same bytes in every build.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sign=0
if [ "${1:-}" = --sign ]; then
  sign=1
  shift
fi
[ $# -eq 4 ] || { echo "usage: build-installer.sh [--sign] BIN_DIR OUTFILE VERSION COPYRIGHT" >&2; exit 2; }
# makensis works from the script's folder: the output's path is made absolute first.
bin=$1 out=$(realpath -m "$2") version=$3 copyright=$4

stage=$(mktemp -d)
plugins=$(mktemp -d)
trap 'rm -rf "$stage" "$plugins"' EXIT
cp "$bin/tesk.exe" "$bin/WebView2Loader.dll" "$stage/"
defines=()
if [ "$sign" -eq 1 ]; then
  bash "$here/sign-file.sh" "$stage/tesk.exe"
  bash "$here/sign-file.sh" "$stage/WebView2Loader.dll"
  for plugin in System nsExec; do
    cp "/usr/share/nsis/Plugins/amd64-unicode/$plugin.dll" "$plugins/"
    bash "$here/sign-file.sh" "$plugins/$plugin.dll"
  done
  defines+=("-DSIGN=$here/sign-file.sh" "-DPLUGINS=$plugins")
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
fi
makensis -V2 -DBIN_DIR="$stage" -DOUTFILE="$out" -DVERSION="$version" -DCOPYRIGHT="$copyright" \
  "${defines[@]}" "$here/installer.nsi"
