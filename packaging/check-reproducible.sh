#!/usr/bin/env bash
# Builds the checked-out commit twice, unsigned, in two fresh clones in different folders one
# after the other, and compares what must be the same bytes: the Debian package, the launcher
# and shell module inside it, tesk.exe, and the unsigned installer. Prints both builds'
# SHA-256; where they differ, diffoscope (when installed) shows why.
#   check-reproducible.sh [WORK_DIR]          both builds, one after the other, then the comparison
#   check-reproducible.sh WORK_DIR build NAME  one build (NAME: first or second), e.g. another day
#   check-reproducible.sh WORK_DIR compare     the comparison of the two
# Not part of `make test`: it is two full release builds.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=$(git -C "$root" rev-parse HEAD)
work=${1:-$(mktemp -d /tmp/tesk-reproducible.XXXXXX)}
mkdir -p "$work"
# Each build compiles everything itself: a shared compiler cache would hide differences.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
unset TESK_SIGN_PFX TESK_SIGN_PASSWORD_FILE TESK_GPG_KEY TESK_GPG_PASSPHRASE_FILE TESK_APT_POOL TESK_UPDATE_KEY \
  TESK_UPDATE_KEY_PASSWORD_FILE TESK_UPDATE_PUBLIC_KEY

# build NAME: clones the commit into WORK/NAME, makes the release there and gathers the files
# compared into WORK/NAME.results.
build() {
  local dir="$work/$1" results="$work/$1.results"
  rm -rf "$dir" "$results"
  git clone -q --no-local "$root" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  echo "building $commit in $dir (log: $dir.log)"
  if ! (cd "$dir" && bash packaging/release/release.sh) >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log"
    exit 1
  fi
  mkdir -p "$results/unpacked"
  cp "$dir"/build/package/out/tesk-desktop_*_amd64.deb "$results/"
  dpkg-deb -x "$results"/tesk-desktop_*_amd64.deb "$results/unpacked"
  cp "$results/unpacked/usr/bin/tesk-desktop" "$results/unpacked/usr/libexec/tesk-desktop/tesk-desktop-shell.so" "$results/"
  rm -rf "$results/unpacked"
  cp "$dir/build/release-windows/bin/tesk.exe" "$dir"/build/release-windows/tesk-setup-*.exe "$results/"
}

# The second build's folder has another name and length than the first's.
folder() {
  case $1 in
    first) echo first ;;
    second) echo second-build-elsewhere ;;
    *) echo "check-reproducible: NAME is first or second, not $1" >&2; exit 2 ;;
  esac
}

case ${2:-all} in
  all) build first; build "$(folder second)" ;;
  build) build "$(folder "${3:?usage: check-reproducible.sh WORK_DIR build first|second}")"; exit 0 ;;
  compare) ;;
  *) echo "usage: check-reproducible.sh [WORK_DIR [build first|second | compare]]" >&2; exit 2 ;;
esac

status=0
for file in "$work/first.results"/*; do
  name=$(basename "$file")
  a=$(sha256sum <"$file" | cut -d' ' -f1)
  b=$(sha256sum <"$work/second-build-elsewhere.results/$name" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "same       $a  $name"
  else
    echo "DIFFERENT  $a  $b  $name"
    status=1
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$file" "$work/second-build-elsewhere.results/$name" | head -n 200 || true
    fi
  fi
done
[ "$status" -eq 0 ] && echo "both builds of $commit are the same bytes" || echo "the builds differ"
exit "$status"
