#!/usr/bin/env bash
# Signs one Windows program in place with the project's code-signing certificate: Authenticode,
# SHA-256, and a timestamp when a server is configured.
#   TESK_SIGN_PFX=cert.pfx TESK_SIGN_PASSWORD_FILE=password.txt [TESK_TIMESTAMP_URL=URL] sign-file.sh FILE
# osslsigncode reads the password from its file (-readpass), so it never appears on a command
# line. A file that already carries a signature (Microsoft's WebView2Loader.dll) keeps it and
# gets ours nested beside it.
set -euo pipefail

file=${1:?usage: sign-file.sh FILE}
: "${TESK_SIGN_PFX:?TESK_SIGN_PFX must name the code-signing certificate (PKCS#12 file)}"
: "${TESK_SIGN_PASSWORD_FILE:?TESK_SIGN_PASSWORD_FILE must name the file holding the certificate password}"
for f in "$file" "$TESK_SIGN_PFX" "$TESK_SIGN_PASSWORD_FILE"; do
  [ -f "$f" ] || { echo "sign-file: no such file: $f" >&2; exit 1; }
done

args=(sign -pkcs12 "$TESK_SIGN_PFX" -readpass "$TESK_SIGN_PASSWORD_FILE" -h sha256
      -n Tesk -i https://www.tesk.app)
if [ -n "${TESK_TIMESTAMP_URL:-}" ]; then
  args+=(-ts "$TESK_TIMESTAMP_URL")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if osslsigncode extract-signature -in "$file" -out "$work/present.der" >/dev/null 2>&1; then
  args+=(-nest)
fi

signed="$work/signed"
log=$(osslsigncode "${args[@]}" -in "$file" -out "$signed" 2>&1) ||
  { echo "sign-file: signing $(basename "$file") failed:" >&2; echo "$log" >&2; exit 1; }
mv "$signed" "$file"
echo "signed $(basename "$file")"
