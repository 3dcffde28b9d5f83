"""The apt repository made by packaging/linux/build-apt-repo.sh, read by the machine's own
apt-get with a private configuration, state and cache (the machine's apt is never touched):
a repository signed with the project's key is accepted and its newest package is the one apt
would install; one signed by another key, or not signed, is refused. The packages are small
stand-ins named tesk-desktop; the keys are made for the test."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_REPO = ROOT / "packaging" / "linux" / "build-apt-repo.sh"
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


@pytest.fixture(scope="module")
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


def make_repo(made, folder, signer, versions):
    repo = folder / "repo"
    sign = []
    env = dict(os.environ)
    if signer is not None:
        sign = ["--sign"]
        env["TESK_GPG_KEY"] = str(made["keys"][signer])
        if signer == "project":
            env["TESK_GPG_PASSPHRASE_FILE"] = str(made["passphrase"])
    run("bash", BUILD_REPO, *sign, repo, f"file:{repo}", *(made["debs"][v] for v in versions), env=env)
    return repo


def apt_env(made, folder, repo):
    """apt-get's whole configuration in a file of the test's: the user's three steps, with the
    keyring's place moved into the test's folder."""
    etc = folder / "etc"
    for sub in ["sources.list.d", "trusted.gpg.d", "preferences.d", "apt.conf.d"]:
        (etc / sub).mkdir(parents=True)
    sources = (repo / "tesk.sources").read_text()
    (etc / "sources.list.d" / "tesk.sources").write_text(
        sources.replace("/usr/share/keyrings/tesk-archive-keyring.gpg", str(made["keyring"])))
    (folder / "status").write_text("")
    config = folder / "apt.conf"
    config.write_text(f'''
Dir::Etc "{etc}";
Dir::Etc::sourcelist "sources.list";
Dir::Etc::parts "apt.conf.d";
Dir::State "{folder / 'state'}";
Dir::State::status "{folder / 'status'}";
Dir::Cache "{folder / 'cache'}";
APT::Architecture "amd64";
APT::Architectures {{ "amd64"; }};
APT::Sandbox::User "root";
Debug::NoLocking "true";
''')
    for sub in ["state/lists/partial", "cache/archives/partial"]:
        (folder / sub).mkdir(parents=True)
    return dict(os.environ, APT_CONFIG=str(config), LC_ALL="C")


CASES = [
    # signer, versions in the repository, the version apt would install (None: refused)
    ("project", ["0.1.0"], "0.1.0"),
    ("project", ["0.1.0", "0.2.0"], "0.2.0"),
    ("other", ["0.1.0"], None),
    (None, ["0.1.0"], None),
]


@pytest.mark.parametrize("signer, versions, candidate", CASES,
                         ids=["one-version", "newer-version-wins", "signed-by-another-key", "unsigned"])
def test_apt_takes_the_projects_repository_and_only_it(made, tmp_path, signer, versions, candidate):
    repo = make_repo(made, tmp_path, signer, versions)
    env = apt_env(made, tmp_path / "apt", repo)
    update = run("apt-get", "update", env=env, check=False)
    simulate = run("apt-get", "install", "--simulate", "tesk-desktop", env=env, check=False)
    if candidate is None:
        assert update.returncode != 0, update.stdout
        assert "is not signed" in update.stdout or "NO_PUBKEY" in update.stdout, update.stdout
        assert simulate.returncode != 0
        assert "Unable to locate package tesk-desktop" in simulate.stdout, simulate.stdout
        return
    assert update.returncode == 0, update.stdout
    assert "W:" not in update.stdout and "E:" not in update.stdout, update.stdout
    assert simulate.returncode == 0, simulate.stdout
    assert f"Inst tesk-desktop ({candidate} " in simulate.stdout, simulate.stdout
    download = run("apt-get", "download", "tesk-desktop", env=env, cwd=tmp_path, check=False)
    assert download.returncode == 0, download.stdout
    assert (tmp_path / f"tesk-desktop_{candidate}_amd64.deb").read_bytes() == made["debs"][candidate].read_bytes()


def test_the_sources_file_trusts_the_project_key_alone(made, tmp_path):
    repo = make_repo(made, tmp_path, "project", ["0.1.0"])
    fields = dict(line.split(": ", 1) for line in (repo / "tesk.sources").read_text().splitlines())
    assert fields == {"Types": "deb", "URIs": f"file:{repo}", "Suites": "stable", "Components": "main",
                      "Architectures": "amd64", "Signed-By": "/usr/share/keyrings/tesk-archive-keyring.gpg"}
    assert (repo / "tesk-archive-keyring.gpg").read_bytes() == made["keyring"].read_bytes()
    # Public parts only: no secret key packet, and nothing of the key file's text.
    packets = run("gpg", "--list-packets", repo / "tesk-archive-keyring.gpg").stdout
    assert ":public key packet:" in packets and ":secret key packet:" not in packets
    secret = made["keys"]["project"].read_text()
    for path in repo.rglob("*"):
        if path.is_file():
            assert b"PRIVATE KEY" not in path.read_bytes(), path
            assert secret.encode() not in path.read_bytes(), path
