#!/usr/bin/env bash
# Builds the `fuzz` preset and runs url_fuzz for a bounded time on a scratch copy of the
# seed corpus. Exits non-zero when the fuzzer reports a crash, leak, timeout or a broken
# property; the reproducer is kept in build/fuzz/artifacts/.
#   usage: fuzz/run-short.sh [seconds]   (default 30)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target url_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r fuzz/corpus/url "$work/corpus"
mkdir -p "$work/artifacts"

status=0
"$root/build/fuzz/fuzz/url_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" || status=$?

if [ "$status" -ne 0 ]; then
  mkdir -p "$root/build/fuzz/artifacts"
  cp -r "$work/artifacts/." "$root/build/fuzz/artifacts/" || true
  echo "url_fuzz failed (exit $status); reproducers in build/fuzz/artifacts/" >&2
fi
exit "$status"
