"""The release's Windows signing (packaging/windows/build-installer.sh --sign) with a
certificate made for the test: the installer, the NSIS plugins it carries and runs, and the
tesk.exe, WebView2Loader.dll and uninstaller it installs under Wine, carry valid SHA-256
Authenticode signatures; a byte changed
in any of them fails the check."""

import os
import pathlib
import subprocess

import pytest

from conftest import wait_for
from test_installer import UNINSTALL, registry_value

SOURCE = pathlib.Path(os.environ["TESK_SOURCE_DIR"])
SUBJECT = "/CN=Tesk test signing"
FOLDER = r"C:\tesk-signed"


def run(*args, env=None):
    return subprocess.run([str(a) for a in args], env=env, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def verify(certificate, path):
    return run("osslsigncode", "verify", "-CAfile", certificate, "-in", path)


@pytest.fixture(scope="module")
def signed(wine, tmp_path_factory):
    """The certificate, the signed installer, and the folder it installed into under Wine."""
    folder = tmp_path_factory.mktemp("signing")
    key, certificate, pfx, password = (folder / name for name in ["key.pem", "cert.pem", "cert.pfx", "password"])
    password.write_text("test password\n")
    assert run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
               "-days", "2", "-subj", SUBJECT, "-addext", "extendedKeyUsage=codeSigning").returncode == 0
    assert run("openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", pfx,
               "-passout", f"file:{password}").returncode == 0
    installer = folder / "tesk-setup-signed.exe"
    env = dict(os.environ, TESK_SIGN_PFX=str(pfx), TESK_SIGN_PASSWORD_FILE=str(password))
    built = run("bash", SOURCE / "packaging" / "windows" / "build-installer.sh", "--sign", wine.bin, installer,
                "0.1.0", "Copyright (C) 2026 Tesk", env=env)
    assert built.returncode == 0, built.stdout
    assert "test password" not in built.stdout
    result = wine.run(installer, "/S", "/NoWebView2Runtime", f"/D={FOLDER}")
    assert result.returncode == 0, result.stderr
    installed = pathlib.Path(os.environ["TESK_WINEPREFIX"]) / "drive_c" / "tesk-signed"
    yield {"certificate": certificate, "installer": installer, "installed": installed}
    wine.run(installed / "uninstall.exe", "/S")
    wait_for(lambda: registry_value(wine, UNINSTALL, "DisplayName") is None, "the uninstall to finish")


def signed_file(signed, name):
    return signed["installer"] if name == "installer" else signed["installed"] / name


def test_the_signed_installer_installs_the_program(signed):
    names = sorted(path.name for path in signed["installed"].iterdir())
    assert names == ["WebView2Loader.dll", "tesk.exe", "uninstall.exe"]


@pytest.mark.parametrize("name", ["installer", "tesk.exe", "uninstall.exe"])
def test_the_signature_is_valid_and_sha256(signed, name):
    result = verify(signed["certificate"], signed_file(signed, name))
    assert result.returncode == 0, result.stdout
    assert "Message digest algorithm  : SHA256" in result.stdout
    assert f"Subject: {SUBJECT}" in result.stdout


@pytest.mark.parametrize("plugin", ["System.dll", "nsExec.dll"])
def test_the_plugins_the_installer_carries_are_signed(signed, tmp_path, plugin):
    extracted = run("7z", "e", f"-o{tmp_path}", signed["installer"], f"$PLUGINSDIR/{plugin}")
    assert extracted.returncode == 0, extracted.stdout
    result = verify(signed["certificate"], tmp_path / plugin)
    assert result.returncode == 0, result.stdout
    assert f"Subject: {SUBJECT}" in result.stdout


def test_the_loader_keeps_microsofts_signature_and_gets_ours_beside_it(signed):
    result = verify(signed["certificate"], signed["installed"] / "WebView2Loader.dll")
    primary, nested = result.stdout.split("Signature Index: 1", 1)
    assert "O=Microsoft Corporation" in primary
    assert f"Subject: {SUBJECT}" in nested


@pytest.mark.parametrize("name", ["installer", "tesk.exe", "uninstall.exe"])
def test_a_changed_byte_fails_verification(signed, tmp_path, name):
    data = bytearray(signed_file(signed, name).read_bytes())
    data[len(data) // 3] ^= 0xFF
    changed = tmp_path / f"changed-{name}"
    changed.write_bytes(bytes(data))
    result = verify(signed["certificate"], changed)
    assert result.returncode != 0, result.stdout
    assert "MISMATCH" in result.stdout, result.stdout
