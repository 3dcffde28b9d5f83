#!/usr/bin/env bash
# Writes FOLDER/SHA256SUMS, the SHA-256 of every file under FOLDER (paths relative to it), and
# with --sign its detached signature SHA256SUMS.gpg (key named by the environment, see
# gpg-sign.sh). A user checks them with:
#   gpgv --keyring ./tesk-archive-keyring.gpg SHA256SUMS.gpg SHA256SUMS
#   sha256sum --check --ignore-missing SHA256SUMS
#   write-sums.sh [--sign] FOLDER
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sign=0
if [ "${1:-}" = --sign ]; then
  sign=1
  shift
fi
folder=${1:?usage: write-sums.sh [--sign] FOLDER}
rm -f "$folder/SHA256SUMS" "$folder/SHA256SUMS.gpg"
# Written outside the folder first, so that the list never names itself.
sums=$(mktemp)
trap 'rm -f "$sums"' EXIT
(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$sums"
mv "$sums" "$folder/SHA256SUMS"
chmod 644 "$folder/SHA256SUMS"
if [ "$sign" -eq 1 ]; then
  bash "$here/gpg-sign.sh" detach "$folder/SHA256SUMS" "$folder/SHA256SUMS.gpg"
fi
