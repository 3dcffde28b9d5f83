#!/usr/bin/env bash
# `make release`: the release folder of the checked-out commit, build/release-artefacts/VERSION/:
#   tesk-desktop_VERSION_amd64.deb   the Debian package (packaging/linux/build-deb.sh)
#   tesk-setup-VERSION.exe           the Windows installer
#   apt/                             the apt repository, tesk.sources and the public key
#   SHA256SUMS, SHA256SUMS.gpg       every file's hash, signed
# and beside it, never published, VERSION-debug/tesk.exe.debug (the symbols stripped from
# tesk.exe, for crash analysis).
#
# Keys come from files named by the environment; what has no key is built unsigned:
#   TESK_SIGN_PFX, TESK_SIGN_PASSWORD_FILE  Authenticode certificate (PKCS#12) and its password
#   TESK_TIMESTAMP_URL                      RFC 3161 timestamp server (optional)
#   TESK_GPG_KEY, TESK_GPG_PASSPHRASE_FILE  GnuPG secret key (armored export), passphrase (optional)
#   TESK_APT_URL                            where apt/ is published (https://www.tesk.app/apt)
#   TESK_APT_POOL                           a folder of earlier releases' .deb files to keep (optional)
#   TESK_UPDATE_KEY                         ECDSA P-256 key (PEM) that signs the Windows update manifest
#   TESK_UPDATE_KEY_PASSWORD_FILE           its password (optional)
#   TESK_UPDATE_PUBLIC_KEY                  the key tesk.exe checks manifests against (default: TESK_UPDATE_KEY's)
#   TESK_UPDATE_ROLLOUT                     percent of installations offered this release (default 100)
#   TESK_UPDATE_MINIMUM_VERSION             the lowest version allowed to take it (default 0.0.0)
#   TESK_UPDATE_VALID_DAYS                  days until the manifest expires and must be signed again (default 90)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
fail() {
  echo "release: $*" >&2
  exit 1
}

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  fail "the checkout has uncommitted changes; a release is built from a commit"
fi
version=$(sed -n 's/^project(tesk_desktop VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# Which keys are given. A key named but missing is an error, never a silent unsigned build.
for name in TESK_SIGN_PFX TESK_SIGN_PASSWORD_FILE TESK_GPG_KEY TESK_GPG_PASSPHRASE_FILE TESK_UPDATE_KEY \
  TESK_UPDATE_KEY_PASSWORD_FILE; do
  if [ -n "${!name:-}" ] && [ ! -f "${!name}" ]; then
    fail "$name names ${!name}, which is not a file"
  fi
done
sign_windows=()
if [ -n "${TESK_SIGN_PFX:-}" ]; then
  [ -n "${TESK_SIGN_PASSWORD_FILE:-}" ] || fail "TESK_SIGN_PFX is given without TESK_SIGN_PASSWORD_FILE"
  sign_windows=(--sign)
fi
sign_gpg=()
if [ -n "${TESK_GPG_KEY:-}" ]; then
  sign_gpg=(--sign)
fi
# The key tesk.exe checks update manifests against: the signing key's own, unless given; a
# given one that does not match the signing key would ship a program that refuses every update.
if [ -n "${TESK_UPDATE_KEY:-}" ]; then
  signing_public=$(/usr/bin/python3 packaging/release/update_manifest.py public-key) || fail "cannot read TESK_UPDATE_KEY"
  if [ -n "${TESK_UPDATE_PUBLIC_KEY:-}" ] && [ "${TESK_UPDATE_PUBLIC_KEY,,}" != "$signing_public" ]; then
    fail "TESK_UPDATE_PUBLIC_KEY is not the public half of TESK_UPDATE_KEY"
  fi
  export TESK_UPDATE_PUBLIC_KEY=$signing_public
fi
unsigned=()
[ ${#sign_windows[@]} -eq 1 ] || unsigned+=("the Windows programs and installer (no TESK_SIGN_PFX)")
[ ${#sign_gpg[@]} -eq 1 ] || unsigned+=("the apt repository and SHA256SUMS (no TESK_GPG_KEY)")
[ -n "${TESK_UPDATE_KEY:-}" ] || unsigned+=("no Windows update manifest (no TESK_UPDATE_KEY)")
[ -n "${TESK_UPDATE_PUBLIC_KEY:-}" ] || unsigned+=("tesk.exe never checks for updates (no TESK_UPDATE_PUBLIC_KEY)")
if [ ${#unsigned[@]} -gt 0 ]; then
  echo "release: UNSIGNED: $(IFS=';'; echo "${unsigned[*]}" | sed 's/;/; /g')"
fi

out=build/release-artefacts/$version
debug=build/release-artefacts/$version-debug
# Its build trees afresh too: a tree kept from an earlier commit can keep that commit's PE time
# stamps and configured files in what is shipped.
rm -rf "$out" "$debug" build/package build/release-windows
mkdir -p "$out" "$debug"

# Linux: the package, built and checked by the existing path.
bash packaging/linux/build-deb.sh
deb=build/package/out/tesk-desktop_${version}_amd64.deb
cp "$deb" "$out/"

# Windows: the cross build of the shipping programs, with the package tree's host tools.
bash packaging/release/build-windows.sh build/release-windows build/package
bash packaging/windows/build-installer.sh "${sign_windows[@]}" build/release-windows/bin \
  "$out/tesk-setup-$version.exe" "$version" "$(sed -n 's/^TESK_LEGAL_COPYRIGHT:STRING=//p' build/release-windows/CMakeCache.txt)"
cp build/release-windows/bin/tesk.exe.debug "$debug/"

# The Windows update manifest of the installer as signed above, published with it beside the
# manifest's path on the service.
if [ -n "${TESK_UPDATE_KEY:-}" ]; then
  cache=build/release-windows/CMakeCache.txt
  origin=$(sed -n 's/^TESK_SERVICE_ORIGIN:STRING=//p' "$cache")
  manifest_path=$(sed -n 's/^TESK_UPDATE_MANIFEST_PATH:STRING=//p' "$cache")
  /usr/bin/python3 packaging/release/update_manifest.py write "$out/tesk-setup-$version.exe" "$out" \
    --version "$version" --url "$origin$(dirname "$manifest_path")/tesk-setup-$version.exe" \
    --rollout "${TESK_UPDATE_ROLLOUT:-100}" --minimum-version "${TESK_UPDATE_MINIMUM_VERSION:-0.0.0}" \
    --valid-days "${TESK_UPDATE_VALID_DAYS:-90}"
fi

# The apt repository: this release and the earlier ones kept in TESK_APT_POOL.
debs=("$deb")
if [ -n "${TESK_APT_POOL:-}" ]; then
  shopt -s nullglob
  debs+=("$TESK_APT_POOL"/tesk-desktop_*_amd64.deb)
  shopt -u nullglob
fi
bash packaging/linux/build-apt-repo.sh "${sign_gpg[@]}" "$out/apt" "${TESK_APT_URL:-https://www.tesk.app/apt}" "${debs[@]}"

bash packaging/release/write-sums.sh "${sign_gpg[@]}" "$out"
echo "release $version: $root/$out"
