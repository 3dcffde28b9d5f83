#!/usr/bin/env bash
# Measures the URL library against an older commit's, in one process and on the same
# inputs (bench/url_mix.hpp): interleaved timing, then, when valgrind is installed,
# instructions per URL for each kind under callgrind, which a loaded machine cannot skew.
# The older version is taken with `git archive` into a scratch folder; nothing is kept.
#   usage: bench/url-compare.sh <commit> [rounds]   (default 30 rounds)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit="${1:?usage: bench/url-compare.sh <commit> [rounds]}"
rounds="${2:-30}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/before"
git -C "$root" archive "$commit" platform/url | tar -x -C "$work/before"

cmake -S "$root/bench/url_compare" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DURL_BEFORE_DIR="$work/before/platform/url" -DURL_AFTER_DIR="$root/platform/url" >/dev/null
if ! cmake --build "$work/build" >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
compare="$work/build/url_compare"

echo "== before: $(git -C "$root" log -1 --format='%h %s' "$commit")"
echo "== after:  working tree of $(git -C "$root" log -1 --format='%h %s' HEAD)"
"$compare" --rounds "$rounds"

if ! command -v valgrind >/dev/null; then
  echo "(valgrind not installed: no instruction counts)"
  exit 0
fi
echo
echo "instructions per URL (callgrind, parsing only)"
printf '%-22s %10s %10s %9s\n' kind before after ratio
kinds="plain_https service_pages relative_to_service external_https mailto_tel idn_hosts"
kinds="$kinds ipv4_hosts ipv6_hosts mix"
for kind in $kinds; do
  declare -A per_url=()
  for side in before after; do
    repeat=200
    [ "$kind" = mix ] && repeat=5
    out="$work/callgrind.$side.$kind"
    urls=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*measured_run*' \
      "$compare" --only "$side" --kind "$kind" --repeat "$repeat" 2>/dev/null | sed 's/.*urls=//')
    total=$(sed -n 's/^summary: //p' "$out")
    per_url[$side]=$(awk -v t="$total" -v u="$urls" 'BEGIN { printf "%.0f", t / u }')
  done
  awk -v k="$kind" -v b="${per_url[before]}" -v a="${per_url[after]}" \
    'BEGIN { printf "%-22s %10d %10d %8.2fx\n", k, b, a, b / a }'
done
