#!/usr/bin/env bash
# Builds the `fuzz` preset and runs each libFuzzer target for a bounded time on a scratch copy
# of its seed corpus. Exits non-zero when a fuzzer reports a crash, leak, timeout or a broken
# property; the reproducers are kept in build/fuzz/artifacts/.
#   usage: fuzz/run-short.sh [seconds per target]   (default 15)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-15}"
cd "$root"

cmake --preset fuzz >/dev/null
# At a lower priority: make test runs this beside tests that wait on a web engine or Wine.
nice cmake --build --preset fuzz --target url_fuzz deep_link_fuzz json_fuzz update_manifest_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run TARGET CORPUS
run() {
  local target="$1" corpus="$2" status=0
  cp -r "fuzz/corpus/$corpus" "$work/$corpus"
  mkdir -p "$work/artifacts-$target"
  "$root/build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" "$work/$corpus" || status=$?
  if [ "$status" -ne 0 ]; then
    mkdir -p "$root/build/fuzz/artifacts"
    cp -r "$work/artifacts-$target/." "$root/build/fuzz/artifacts/" || true
    echo "$target failed (exit $status); reproducers in build/fuzz/artifacts/" >&2
  fi
  return "$status"
}

status=0
run url_fuzz url || status=$?
run deep_link_fuzz deep_link || status=$?
run json_fuzz json || status=$?
run update_manifest_fuzz update_manifest || status=$?
exit "$status"
