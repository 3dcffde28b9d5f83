#!/usr/bin/python3
"""The Windows update manifest: written for a signed installer and signed with the project's
update key, as the shell checks it (ECDSA P-256 over SHA-256 of the manifest's exact bytes,
the signature in the raw r||s form that CNG's BCryptVerifySignature takes).

The private key is a PEM file named by TESK_UPDATE_KEY (its password, if any, in the file
named by TESK_UPDATE_KEY_PASSWORD_FILE). Only its path reaches openssl's command line; the key
itself is never printed.

  update_manifest.py write INSTALLER OUT_DIR --version V --url URL [--minimum-version V]
                     [--rollout N] [--released TIME] [--valid-days N] [--channel C] [--allow-http]
        writes OUT_DIR/windows-x64.json and OUT_DIR/windows-x64.json.sig, for the platform
        windows-x64 and the channel C (stable by default), which the shell checks
  update_manifest.py sign FILE
        writes FILE.sig, the signature of FILE's bytes as they are
  update_manifest.py public-key [PUBLIC_KEY_PEM]
        prints the build setting TESK_UPDATE_PUBLIC_KEY: the hex of X||Y, from the given public
        key or from TESK_UPDATE_KEY's private key
"""

import argparse
import datetime
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

PLATFORM = "windows-x64"  # the one platform the shell updates itself on
MANIFEST_NAME = PLATFORM + ".json"
CHANNEL = re.compile(r"[a-z][a-z0-9-]{0,31}")
MAX_MANIFEST_BYTES = 64 * 1024
# The DER SubjectPublicKeyInfo of a P-256 key up to the point's 64 bytes: SEQUENCE, the
# algorithm id-ecPublicKey with the curve prime256v1, and a BIT STRING holding 04 X Y.
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200" "04")
VERSION = re.compile(r"(0|[1-9][0-9]{0,8})(\.(0|[1-9][0-9]{0,8})){0,3}")


class ReleaseError(Exception):
    pass


def der_to_p1363(der: bytes) -> bytes:
    """OpenSSL's DER ECDSA-Sig-Value (SEQUENCE { INTEGER r, INTEGER s }) as r||s, 32 bytes each."""

    def integer(data: bytes, at: int):
        if at + 2 > len(data) or data[at] != 0x02:
            raise ReleaseError("the signature's DER has no INTEGER where r or s should be")
        length = data[at + 1]
        value = data[at + 2:at + 2 + length]
        if length == 0 or length > 33 or len(value) != length:
            raise ReleaseError("the signature's DER has an INTEGER of a wrong length")
        if value[0] & 0x80:
            raise ReleaseError("the signature's DER has a negative INTEGER")
        if length > 1 and value[0] == 0 and not value[1] & 0x80:
            raise ReleaseError("the signature's DER has an INTEGER with a needless leading zero")
        value = value.lstrip(b"\0")
        if len(value) > 32:
            raise ReleaseError("the signature's DER has an INTEGER longer than 32 bytes")
        return value.rjust(32, b"\0"), at + 2 + length

    # Two INTEGERs of at most 35 bytes each: the SEQUENCE's length always fits in one byte.
    if len(der) < 2 or der[0] != 0x30 or der[1] & 0x80 or der[1] != len(der) - 2:
        raise ReleaseError("the signature is not one DER SEQUENCE")
    r, at = integer(der, 2)
    s, at = integer(der, at)
    if at != len(der):
        raise ReleaseError("the signature's DER has bytes after s")
    return r + s


def key_file():
    path = os.environ.get("TESK_UPDATE_KEY")
    if not path:
        raise ReleaseError("TESK_UPDATE_KEY must name the file holding the update signing key (PEM)")
    if not os.path.isfile(path):
        raise ReleaseError(f"TESK_UPDATE_KEY names {path}, which is not a file")
    return path


def password_arguments():
    path = os.environ.get("TESK_UPDATE_KEY_PASSWORD_FILE")
    if not path:
        return []
    if not os.path.isfile(path):
        raise ReleaseError(f"TESK_UPDATE_KEY_PASSWORD_FILE names {path}, which is not a file")
    return ["-passin", f"file:{path}"]


def openssl(*args, data=b""):
    result = subprocess.run(["openssl", *args], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise ReleaseError(f"openssl {args[0]} failed: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def public_point(spki_der: bytes) -> bytes:
    if len(spki_der) != len(P256_SPKI_PREFIX) + 64 or not spki_der.startswith(P256_SPKI_PREFIX):
        raise ReleaseError("the key is not an ECDSA key on the P-256 curve (prime256v1)")
    return spki_der[len(P256_SPKI_PREFIX):]


def private_key_point(key: str) -> bytes:
    return public_point(openssl("pkey", "-in", key, *password_arguments(), "-pubout", "-outform", "DER"))


def sign(data: bytes) -> bytes:
    """The P1363 signature of DATA, checked against the key's public half before it is returned."""
    key = key_file()
    private_key_point(key)  # refuses a key that is not P-256 before anything is signed
    signature = der_to_p1363(openssl("dgst", "-sha256", "-sign", key, *password_arguments(), data=data))
    with tempfile.TemporaryDirectory() as folder:
        public = pathlib.Path(folder, "public.pem")
        public.write_bytes(openssl("pkey", "-in", key, *password_arguments(), "-pubout"))
        der = pathlib.Path(folder, "signature.der")
        der.write_bytes(p1363_to_der(signature))
        openssl("dgst", "-sha256", "-verify", str(public), "-signature", str(der), data=data)
    return signature


def p1363_to_der(signature: bytes) -> bytes:
    def integer(value: bytes):
        value = value.lstrip(b"\0") or b"\0"
        if value[0] & 0x80:
            value = b"\0" + value
        return bytes([0x02, len(value)]) + value

    body = integer(signature[:32]) + integer(signature[32:])
    return bytes([0x30, len(body)]) + body


def utc_text(time: datetime.datetime) -> str:
    return time.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_utc(text: str) -> datetime.datetime:
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise ReleaseError(f"{text!r} is not a UTC time like 2026-12-18T00:00:00Z") from None


def manifest_bytes(installer: pathlib.Path, version: str, url: str, minimum_version: str, rollout: int,
                   released: datetime.datetime, valid_days: int, allow_http: bool = False,
                   channel: str = "stable") -> bytes:
    for name, value in (("version", version), ("minimum version", minimum_version)):
        if not VERSION.fullmatch(value):
            raise ReleaseError(f"the {name} {value!r} is not one to four dotted numbers")
    if not (url.startswith("https://") or (allow_http and url.startswith("http://"))):
        raise ReleaseError(f"the installer's URL {url!r} is not https")
    if not 0 <= rollout <= 100:
        raise ReleaseError(f"the rollout {rollout} is not from 0 to 100")
    if valid_days < 1:
        raise ReleaseError(f"the manifest must stay valid at least a day, not {valid_days}")
    if not CHANNEL.fullmatch(channel):
        raise ReleaseError(f"the channel {channel!r} is not a lowercase word")
    digest = hashlib.sha256()
    size = 0
    with open(installer, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
            size += len(chunk)
    if size == 0:
        raise ReleaseError(f"the installer {installer} is empty")
    released = released.replace(microsecond=0)
    manifest = {
        "platform": PLATFORM,
        "channel": channel,
        "version": version,
        "url": url,
        "size": size,
        "sha256": digest.hexdigest(),
        "minimum_version": minimum_version,
        "released": utc_text(released),
        "expires": utc_text(released + datetime.timedelta(days=valid_days)),
        "rollout": rollout,
    }
    return (json.dumps(manifest, indent=2) + "\n").encode()


def write(args):
    installer = pathlib.Path(args.installer)
    if not installer.is_file():
        raise ReleaseError(f"no installer at {installer}")
    released = parse_utc(args.released) if args.released else datetime.datetime.now(datetime.timezone.utc)
    data = manifest_bytes(installer, args.version, args.url, args.minimum_version, args.rollout, released,
                          args.valid_days, args.allow_http, args.channel)
    signature = sign(data)
    out = pathlib.Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)
    (out / MANIFEST_NAME).write_bytes(data)
    (out / (MANIFEST_NAME + ".sig")).write_bytes(signature)
    print(f"update manifest: {out / MANIFEST_NAME} ({args.version}, rollout {args.rollout}%, "
          f"expires {json.loads(data)['expires']})")


def sign_file(args):
    path = pathlib.Path(args.file)
    data = path.read_bytes()
    if len(data) > MAX_MANIFEST_BYTES:
        raise ReleaseError(f"{path} is {len(data)} bytes; the shell reads at most {MAX_MANIFEST_BYTES}")
    pathlib.Path(str(path) + ".sig").write_bytes(sign(data))


def public_key(args):
    if args.public_key_pem:
        point = public_point(openssl("pkey", "-pubin", "-in", args.public_key_pem, "-outform", "DER"))
    else:
        point = private_key_point(key_file())
    print(point.hex())


def main(argv):
    parser = argparse.ArgumentParser(description="Writes and signs the Windows update manifest.")
    commands = parser.add_subparsers(dest="command", required=True)
    w = commands.add_parser("write", help="the manifest of a signed installer, and its signature")
    w.add_argument("installer")
    w.add_argument("out_dir")
    w.add_argument("--version", required=True)
    w.add_argument("--url", required=True, help="where the installer is published, on the service's origin")
    w.add_argument("--minimum-version", default="0.0.0", help="the lowest version allowed to take it")
    w.add_argument("--rollout", type=int, default=100, help="percent of installations offered it")
    w.add_argument("--released", help="release time, UTC (default: now)")
    w.add_argument("--valid-days", type=int, default=90, help="days until the manifest expires")
    w.add_argument("--channel", default="stable", help="the release channel the manifest is for")
    w.add_argument("--allow-http", action="store_true", help="an http URL, for test builds only")
    w.set_defaults(run=write)
    s = commands.add_parser("sign", help="FILE.sig for FILE's exact bytes")
    s.add_argument("file")
    s.set_defaults(run=sign_file)
    p = commands.add_parser("public-key", help="the build setting TESK_UPDATE_PUBLIC_KEY")
    p.add_argument("public_key_pem", nargs="?")
    p.set_defaults(run=public_key)
    args = parser.parse_args(argv)
    try:
        args.run(args)
    except (ReleaseError, OSError) as e:
        print(f"update_manifest: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
