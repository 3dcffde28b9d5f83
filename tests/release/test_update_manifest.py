"""The Windows update manifest as packaging/release/update_manifest.py writes and signs it: the
signature verifies with the key's public half over the manifest's exact bytes, in the raw r||s
form; the key never reaches a command line or the output; DER signatures convert exactly."""

import datetime
import hashlib
import importlib.util
import json
import os
import pathlib
import subprocess

import pytest

from conftest import ROOT

SCRIPT = ROOT / "packaging" / "release" / "update_manifest.py"
_spec = importlib.util.spec_from_file_location("update_manifest", SCRIPT)
update_manifest = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(update_manifest)


def script(*args, env=None, check=True):
    result = subprocess.run(["/usr/bin/python3", SCRIPT, *map(str, args)], env=env, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check:
        assert result.returncode == 0, result.stderr
    return result


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("update-keys")

    def make(name, *curve, password=None):
        key = folder / f"{name}.pem"
        cipher = ["-aes-256-cbc", "-pass", f"file:{password}"] if password else []
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", f"ec_paramgen_curve:{curve[0]}",
                        *cipher, "-out", key], check=True, capture_output=True)
        return key

    password = folder / "password"
    password.write_text("test password\n")
    made = {"project": make("project", "P-256"), "other": make("other", "P-256"),
            "p384": make("p384", "P-384"), "locked": make("locked", "P-256", password=password),
            "password": password}
    public = folder / "project-public.pem"
    subprocess.run(["openssl", "pkey", "-in", made["project"], "-pubout", "-out", public], check=True)
    made["public"] = public
    return made


def env_for(key, password=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TESK_UPDATE_")}
    env["TESK_UPDATE_KEY"] = str(key)
    if password:
        env["TESK_UPDATE_KEY_PASSWORD_FILE"] = str(password)
    return env


def verifies(public_pem, data, p1363, tmp_path):
    """openssl's own check of the signature, given back its DER form."""
    der = tmp_path / "check.der"
    der.write_bytes(update_manifest.p1363_to_der(p1363))
    return subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_pem, "-signature", der],
                          input=data, capture_output=True).returncode == 0


@pytest.fixture
def installer(tmp_path):
    path = tmp_path / "tesk-setup-0.2.0.exe"
    path.write_bytes(os.urandom(70_000))
    return path


def test_writes_a_manifest_whose_signature_verifies(keys, installer, tmp_path):
    out = tmp_path / "out"
    result = script("write", installer, out, "--version", "0.2.0", "--minimum-version", "0.1.0",
                    "--url", "https://www.tesk.app/desktop/update/tesk-setup-0.2.0.exe", "--rollout", "25",
                    "--released", "2026-12-18T00:00:00Z", "--valid-days", "30", env=env_for(keys["project"]))
    data = (out / "windows-x64.json").read_bytes()
    signature = (out / "windows-x64.json.sig").read_bytes()
    assert json.loads(data) == {
        "platform": "windows-x64",
        "channel": "stable",
        "version": "0.2.0",
        "url": "https://www.tesk.app/desktop/update/tesk-setup-0.2.0.exe",
        "size": 70_000,
        "sha256": hashlib.sha256(installer.read_bytes()).hexdigest(),
        "minimum_version": "0.1.0",
        "released": "2026-12-18T00:00:00Z",
        "expires": "2027-01-17T00:00:00Z",
        "rollout": 25,
    }
    assert len(signature) == 64
    assert verifies(keys["public"], data, signature, tmp_path)
    # Over the exact bytes: one more space and it no longer verifies.
    assert not verifies(keys["public"], data + b" ", signature, tmp_path)
    assert str(keys["project"]) not in result.stdout + result.stderr


def test_signs_with_a_password_protected_key(keys, installer, tmp_path):
    script("write", installer, tmp_path, "--version", "0.2.0", "--url", "https://www.tesk.app/a.exe",
           env=env_for(keys["locked"], keys["password"]))
    public = tmp_path / "locked.pem"
    subprocess.run(["openssl", "pkey", "-in", keys["locked"], "-passin", f"file:{keys['password']}", "-pubout",
                    "-out", public], check=True)
    data = (tmp_path / "windows-x64.json").read_bytes()
    assert verifies(public, data, (tmp_path / "windows-x64.json.sig").read_bytes(), tmp_path)
    manifest = json.loads(data)
    released = datetime.datetime.strptime(manifest["released"], "%Y-%m-%dT%H:%M:%SZ")
    assert (datetime.datetime.strptime(manifest["expires"], "%Y-%m-%dT%H:%M:%SZ") - released).days == 90
    assert manifest["rollout"] == 100 and manifest["minimum_version"] == "0.0.0"


def test_signs_a_file_as_it_is(keys, tmp_path):
    manifest = tmp_path / "hand-written.json"
    manifest.write_bytes(b'{"version": "9.9.9"}')
    script("sign", manifest, env=env_for(keys["project"]))
    assert verifies(keys["public"], manifest.read_bytes(), (tmp_path / "hand-written.json.sig").read_bytes(), tmp_path)
    script("sign", manifest, env=env_for(keys["other"]))
    assert not verifies(keys["public"], manifest.read_bytes(), (tmp_path / "hand-written.json.sig").read_bytes(),
                        tmp_path)


def test_prints_the_public_key_as_the_build_setting_wants_it(keys):
    spki = subprocess.run(["openssl", "pkey", "-pubin", "-in", keys["public"], "-outform", "DER"],
                          capture_output=True, check=True).stdout
    expected = spki[-64:].hex()
    from_private = script("public-key", env=env_for(keys["project"])).stdout.strip()
    from_public = script("public-key", keys["public"], env=env_for("/nonexistent")).stdout.strip()
    assert from_private == from_public == expected
    assert len(expected) == 128


@pytest.mark.parametrize("key, args, said", [
    (None, [], "TESK_UPDATE_KEY must name"),
    ("/nonexistent/key.pem", [], "not a file"),
    ("p384", [], "not an ECDSA key on the P-256 curve"),
    ("locked", [], "openssl pkey failed"),  # a password it was not given: an error, never a prompt
    ("project", ["--url", "http://www.tesk.app/a.exe"], "is not https"),
    ("project", ["--version", "0.2.0-beta"], "not one to four dotted numbers"),
    ("project", ["--rollout", "101"], "not from 0 to 100"),
    ("project", ["--released", "2026-12-18"], "not a UTC time"),
    ("project", ["--channel", "Stable Beta"], "not a lowercase word"),
])
def test_refuses_what_it_cannot_sign_soundly(keys, installer, tmp_path, key, args, said):
    env = env_for(keys.get(key, key)) if key else env_for("")
    if not key:
        del env["TESK_UPDATE_KEY"]
    options = {"--version": "0.2.0", "--url": "https://www.tesk.app/a.exe", **dict(zip(args[::2], args[1::2]))}
    result = script("write", installer, tmp_path / "out", *[x for pair in options.items() for x in pair],
                    env=env, check=False)
    assert result.returncode == 1
    assert said in result.stderr
    assert not (tmp_path / "out" / "windows-x64.json").exists()
    assert not (tmp_path / "out" / "windows-x64.json.sig").exists()


def test_allows_http_only_when_asked(keys, installer, tmp_path):
    script("write", installer, tmp_path, "--version", "0.2.0", "--url", "http://127.0.0.1:47811/a.exe",
           "--allow-http", env=env_for(keys["project"]))
    assert json.loads((tmp_path / "windows-x64.json").read_bytes())["url"] == "http://127.0.0.1:47811/a.exe"


def test_the_key_never_reaches_a_command_line(keys, installer, tmp_path, monkeypatch):
    seen = []
    real_run = subprocess.run

    def recording_run(args, *rest, **kwargs):
        seen.append(args)
        return real_run(args, *rest, **kwargs)

    monkeypatch.setattr(update_manifest.subprocess, "run", recording_run)
    monkeypatch.setenv("TESK_UPDATE_KEY", str(keys["locked"]))
    monkeypatch.setenv("TESK_UPDATE_KEY_PASSWORD_FILE", str(keys["password"]))
    assert update_manifest.main(["write", str(installer), str(tmp_path), "--version", "0.2.0",
                                 "--url", "https://www.tesk.app/a.exe"]) == 0
    secrets = [keys["locked"].read_text(), keys["password"].read_text().strip()]
    secrets += [line for line in secrets[0].splitlines() if line and not line.startswith("-----")]
    assert seen
    for args in seen:
        assert not any(secret in " ".join(map(str, args)) for secret in secrets), args


R_HIGH = bytes([0x80]) + bytes(31)  # high bit set: DER needs a leading zero, 33 bytes
R_SMALL = bytes(31) + b"\x05"       # leading zero bytes: DER drops them, 1 byte
R_MID = bytes([0x00, 0x7f]) + bytes(range(30))  # one leading zero byte, then no high bit: 31 bytes


def der(r_body, s_body):
    body = bytes([2, len(r_body)]) + r_body + bytes([2, len(s_body)]) + s_body
    return bytes([0x30, len(body)]) + body


@pytest.mark.parametrize("encoded, raw", [
    (der(b"\x00" + R_HIGH, b"\x00" + R_HIGH), R_HIGH + R_HIGH),
    (der(b"\x05", b"\x00" + R_HIGH), R_SMALL + R_HIGH),
    (der(R_MID[1:], b"\x05"), R_MID + R_SMALL),
    (der(b"\x7f" + bytes(31), b"\x01" + bytes(31)), b"\x7f" + bytes(31) + b"\x01" + bytes(31)),
    (der(b"\x00", b"\x00"), bytes(64)),
], ids=["33-byte r and s", "1-byte r", "31-byte r, 1-byte s", "32-byte r and s", "zero r and s"])
def test_der_converts_to_r_and_s_of_32_bytes_each(encoded, raw):
    assert update_manifest.der_to_p1363(encoded) == raw
    assert update_manifest.p1363_to_der(raw) == encoded


@pytest.mark.parametrize("encoded, said", [
    (b"", "not one DER SEQUENCE"),
    (der(b"\x05", b"\x05")[:-1], "not one DER SEQUENCE"),
    (der(b"\x05", b"\x05") + b"\0", "not one DER SEQUENCE"),
    (b"\x31" + der(b"\x05", b"\x05")[1:], "not one DER SEQUENCE"),
    (bytes([0x30, 6, 2, 1, 5, 3, 1, 5]), "no INTEGER"),
    (der(b"\x00\x05", b"\x05"), "needless leading zero"),
    (der(b"\x80" + bytes(31), b"\x05"), "negative INTEGER"),
    (der(b"\x01" + R_HIGH, b"\x05"), "longer than 32 bytes"),
    (der(b"\x00" + b"\x01" + R_HIGH, b"\x05"), "wrong length"),
    (der(b"", b"\x05"), "wrong length"),
], ids=["empty", "cut short", "trailing byte", "a SET", "a BIT STRING", "needless zero", "negative", "33 bytes",
        "34 bytes", "empty INTEGER"])
def test_der_that_is_not_a_p256_signature_is_refused(encoded, said):
    with pytest.raises(update_manifest.ReleaseError, match=said):
        update_manifest.der_to_p1363(encoded)
