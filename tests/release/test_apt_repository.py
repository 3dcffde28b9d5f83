"""The apt repository made by packaging/linux/build-apt-repo.sh, read by the machine's own
apt-get with a private configuration, state and cache (the machine's apt is never touched):
a repository signed with the project's key is accepted and its newest package is the one apt
would install; one signed by another key, or not signed, is refused. The packages are small
stand-ins named tesk-desktop; the keys are made for the test."""

import os

import pytest

from conftest import ROOT, run, signing_env

BUILD_REPO = ROOT / "packaging" / "linux" / "build-apt-repo.sh"


def make_repo(made, folder, signer, versions):
    repo = folder / "repo"
    sign = [] if signer is None else ["--sign"]
    env = dict(os.environ) if signer is None else signing_env(made, signer)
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
