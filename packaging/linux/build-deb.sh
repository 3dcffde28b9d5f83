#!/usr/bin/env bash
# Builds the shipping Debian package: an optimised build with Debian's hardening flags
# (dpkg-buildflags, hardening=+all) in build/package, then checks it like the test suite does.
# The package lands in build/package/out/.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/package"
# dpkg-buildflags maps the working folder to "." in file names (-ffile-prefix-map), and the
# packed files take the last commit's time: two checkouts of a commit give the same package.
cd "$root"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DTESK_BUILD_TESTS=OFF -DTESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
bash "$root/packaging/linux/check-package.sh" "$build"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/out" >/dev/null
ls "$build"/out/*.deb
