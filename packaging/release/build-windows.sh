#!/usr/bin/env bash
# The shipping Windows build: tesk.exe (stripped, its debug information in tesk.exe.debug) and
# the unsigned installer, without the tests.
#   build-windows.sh BUILD_DIR HOST_TOOLS_DIR
# HOST_TOOLS_DIR is a native build tree with embed_assets and icon_rgba. Source paths are
# written relative to the checkout, so two checkouts build the same bytes. TESK_UPDATE_PUBLIC_KEY
# in the environment is the key update manifests are checked against (empty: no update check).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: build-windows.sh BUILD_DIR HOST_TOOLS_DIR}
tools=$(cd "${2:?usage: build-windows.sh BUILD_DIR HOST_TOOLS_DIR}" && pwd)
flags="-ffile-prefix-map=$root=."

cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DTESK_BUILD_GTK=OFF -DTESK_BUILD_TESTS=OFF -DTESK_BUILD_BENCH=OFF \
  -DTESK_HOST_TOOLS_DIR="$tools" -DTESK_UPDATE_PUBLIC_KEY="${TESK_UPDATE_PUBLIC_KEY:-}" >/dev/null
cmake --build "$build"
