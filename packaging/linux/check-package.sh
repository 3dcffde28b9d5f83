#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, checks it with lintian (errors and
# warnings fail; the remaining notes are printed) and checks that it holds exactly what
# `cmake --install` puts in place.
#   usage: check-package.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
work=$(mktemp -d /tmp/tesk-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/tesk-desktop_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends

status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || { echo "lintian reports errors or warnings"; exit 1; }

cmake --install "$build" --prefix "$work/root/usr" >/dev/null
(cd "$work/root" && find . -type f | sort) >"$work/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/packaged"
if ! diff -u "$work/installed" "$work/packaged"; then
  echo "the package and the install differ"
  exit 1
fi
grep -q '^./usr/bin/tesk-desktop$' "$work/packaged"
grep -q '^./usr/libexec/tesk-desktop/tesk-desktop-shell.so$' "$work/packaged"
grep -q '^./usr/share/applications/com.halvane.desktop.desktop$' "$work/packaged"
grep -q '^./usr/share/metainfo/com.halvane.desktop.metainfo.xml$' "$work/packaged"
echo "the package holds exactly the $(wc -l <"$work/packaged") installed files"
