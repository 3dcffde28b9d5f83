#!/usr/bin/env bash
# Makes the apt repository of the Debian packages with apt-ftparchive: one suite, "stable",
# one component, "main", for amd64, and beside it what a user needs to add it: the deb822
# tesk.sources and (signed) the project's public key as tesk-archive-keyring.gpg.
#   build-apt-repo.sh [--sign] OUT_DIR URL DEB...
# URL is where OUT_DIR is published. --sign: InRelease is signed with the key named by the
# environment (see packaging/release/gpg-sign.sh). Every version given stays in the pool, so
# apt picks the newest.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sign=0
if [ "${1:-}" = --sign ]; then
  sign=1
  shift
fi
[ $# -ge 3 ] || { echo "usage: build-apt-repo.sh [--sign] OUT_DIR URL DEB..." >&2; exit 2; }
out=$1 url=$2
shift 2
case $url in
  https://*|file:/*) ;;
  *) echo "build-apt-repo: the repository's URL must be https:// (or file:/ for a local copy), not: $url" >&2; exit 2 ;;
esac

rm -rf "$out"
pool=pool/main/t/tesk-desktop
dist=dists/stable
mkdir -p "$out/$pool" "$out/$dist/main/binary-amd64"
for deb in "$@"; do
  [ "$(dpkg-deb -f "$deb" Package)" = tesk-desktop ] ||
    { echo "build-apt-repo: $deb is not a tesk-desktop package" >&2; exit 1; }
  cp "$deb" "$out/$pool/"
done

cd "$out"
apt-ftparchive packages pool >"$dist/main/binary-amd64/Packages"
gzip -9nkf "$dist/main/binary-amd64/Packages"
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Tesk -o APT::FTPArchive::Release::Label=Tesk \
  -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
  -o APT::FTPArchive::Release::Architectures=amd64 -o APT::FTPArchive::Release::Components=main \
  -o "APT::FTPArchive::Release::Description=Tesk Desktop" \
  release "$dist" >Release.new
mv Release.new "$dist/Release"

# Signed-By names this key alone: the repository's key vouches for nothing else.
cat >tesk.sources <<SOURCES
Types: deb
URIs: $url
Suites: stable
Components: main
Architectures: amd64
Signed-By: /usr/share/keyrings/tesk-archive-keyring.gpg
SOURCES

if [ "$sign" -eq 1 ]; then
  bash "$here/../release/gpg-sign.sh" clearsign "$dist/Release" "$dist/InRelease"
  bash "$here/../release/gpg-sign.sh" public tesk-archive-keyring.gpg
fi
