"""What the release tests share: throwaway GnuPG keys (the project's, with a passphrase, and
another), the project key's public keyring, and small stand-in packages named tesk-desktop."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GPG_SIGN = ROOT / "packaging" / "release" / "gpg-sign.sh"


def run(*args, env=None, cwd=None, check=True):
    return subprocess.run([str(a) for a in args], env=env, cwd=cwd, check=check, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def make_key(folder, name, passphrase):
    """A secret key exported to a file, as a maintainer keeps the project's key."""
    home = folder / f"{name}-home"
    home.mkdir(mode=0o700)
    gpg = ["gpg", "--homedir", home, "--batch", "--pinentry-mode", "loopback", "--passphrase", passphrase]
    run(*gpg, "--quick-gen-key", f"Tesk {name} <{name}@example.invalid>", "ed25519", "sign", "never")
    key = folder / f"{name}.asc"
    key.write_text(run(*gpg, "--armor", "--export-secret-keys").stdout)
    run("gpgconf", "--homedir", home, "--kill", "gpg-agent")
    return key


def make_deb(folder, version):
    root = folder / f"tesk-desktop-{version}"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text(
        f"Package: tesk-desktop\nVersion: {version}\nArchitecture: amd64\n"
        "Maintainer: Tesk <desktop@tesk.app>\nDescription: stand-in of the Tesk desktop shell\n")
    deb = folder / f"tesk-desktop_{version}_amd64.deb"
    run("dpkg-deb", "--root-owner-group", "--build", root, deb)
    return deb


@pytest.fixture(scope="session")
def made(tmp_path_factory):
    folder = tmp_path_factory.mktemp("apt-inputs")
    passphrase = folder / "passphrase"
    passphrase.write_text("test passphrase\n")
    keys = {"project": make_key(folder, "project", "test passphrase"), "other": make_key(folder, "other", "")}
    # What the user installs in /usr/share/keyrings/: the project key's public part.
    keyring = folder / "tesk-archive-keyring.gpg"
    run("bash", GPG_SIGN, "public", keyring,
        env=dict(os.environ, TESK_GPG_KEY=str(keys["project"]), TESK_GPG_PASSPHRASE_FILE=str(passphrase)))
    debs = {version: make_deb(folder, version) for version in ["0.1.0", "0.2.0"]}
    return {"keys": keys, "passphrase": passphrase, "keyring": keyring, "debs": debs}




def signing_env(made, signer):
    """The environment that names SIGNER's key file (and the project key's passphrase file)."""
    env = dict(os.environ, TESK_GPG_KEY=str(made["keys"][signer]))
    if signer == "project":
        env["TESK_GPG_PASSPHRASE_FILE"] = str(made["passphrase"])
    return env
