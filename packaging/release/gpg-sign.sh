#!/usr/bin/env bash
# Signs with the project's GnuPG key, read from the file named by the environment into a
# keyring of its own that is removed afterwards: the machine's keyrings are never touched.
#   TESK_GPG_KEY=secret-key.asc [TESK_GPG_PASSPHRASE_FILE=passphrase.txt] gpg-sign.sh MODE ...
#     gpg-sign.sh clearsign IN OUT   an inline-signed copy (apt's InRelease)
#     gpg-sign.sh detach IN OUT      a detached binary signature (SHA256SUMS.gpg)
#     gpg-sign.sh public OUT         the key's public part, binary, as a keyring for Signed-By
set -euo pipefail

usage="usage: gpg-sign.sh clearsign|detach IN OUT | gpg-sign.sh public OUT"
mode=${1:?$usage}
: "${TESK_GPG_KEY:?TESK_GPG_KEY must name the file holding the secret GnuPG key of the project}"
[ -f "$TESK_GPG_KEY" ] || { echo "gpg-sign: no such file: $TESK_GPG_KEY" >&2; exit 1; }

home=$(mktemp -d /tmp/tesk-gpg.XXXXXX)
trap 'gpgconf --homedir "$home" --kill gpg-agent >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
gpg=(gpg --homedir "$home" --batch --quiet --no-tty --pinentry-mode loopback)
if [ -n "${TESK_GPG_PASSPHRASE_FILE:-}" ]; then
  [ -f "$TESK_GPG_PASSPHRASE_FILE" ] || { echo "gpg-sign: no such file: $TESK_GPG_PASSPHRASE_FILE" >&2; exit 1; }
  gpg+=(--passphrase-file "$TESK_GPG_PASSPHRASE_FILE")
else
  gpg+=(--passphrase "")
fi
"${gpg[@]}" --import "$TESK_GPG_KEY" 2>/dev/null ||
  { echo "gpg-sign: $TESK_GPG_KEY could not be read as a GnuPG key" >&2; exit 1; }
key=$("${gpg[@]}" --list-secret-keys --with-colons | awk -F: '$1 == "fpr" {print $10; exit}')
[ -n "$key" ] || { echo "gpg-sign: $TESK_GPG_KEY holds no secret key" >&2; exit 1; }

sign=("${gpg[@]}" --yes --local-user "$key" --digest-algo SHA512)
case $mode in
  clearsign) "${sign[@]}" --clearsign --output "${3:?$usage}" "${2:?$usage}" ;;
  detach) "${sign[@]}" --detach-sign --output "${3:?$usage}" "${2:?$usage}" ;;
  public) "${gpg[@]}" --export "$key" >"${2:?$usage}" ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
