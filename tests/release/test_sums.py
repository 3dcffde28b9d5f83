"""SHA256SUMS and its signature as packaging/release/write-sums.sh writes them, checked the way
the README tells a user to: gpgv with the project's keyring, then sha256sum --check."""

import pytest

from conftest import ROOT, run, signing_env

WRITE_SUMS = ROOT / "packaging" / "release" / "write-sums.sh"


def release_folder(made, folder, signer):
    (folder / "apt" / "dists").mkdir(parents=True)
    (folder / "tesk-setup-0.1.0.exe").write_bytes(b"installer")
    (folder / "apt" / "dists" / "InRelease").write_text("repository")
    (folder / "tesk-desktop_0.1.0_amd64.deb").write_bytes(made["debs"]["0.1.0"].read_bytes())
    run("bash", WRITE_SUMS, "--sign", folder, env=signing_env(made, signer))
    return folder


def change_a_file(folder):
    (folder / "tesk-setup-0.1.0.exe").write_bytes(b"another installer")


def change_the_sums(folder):
    sums = folder / "SHA256SUMS"
    lines = sums.read_text().splitlines(keepends=True)
    lines[-1] = ("0" if lines[-1][0] != "0" else "1") + lines[-1][1:]
    sums.write_text("".join(lines))


CASES = [
    # signer, change after signing, signature accepted, files match
    ("project", None, True, True),
    ("project", change_a_file, True, False),
    ("project", change_the_sums, False, False),
    ("other", None, False, True),
]


@pytest.mark.parametrize("signer, change, signature_ok, files_ok", CASES,
                         ids=["as-published", "a-file-changed", "the-sums-changed", "signed-by-another-key"])
def test_a_user_checks_the_signed_sums(made, tmp_path, signer, change, signature_ok, files_ok):
    folder = release_folder(made, tmp_path / "release", signer)
    if change is not None:
        change(folder)
    signature = run("gpgv", "--keyring", made["keyring"], folder / "SHA256SUMS.gpg", folder / "SHA256SUMS",
                    check=False)
    assert (signature.returncode == 0) == signature_ok, signature.stdout
    files = run("sha256sum", "--check", "--ignore-missing", "SHA256SUMS", cwd=folder, check=False)
    assert (files.returncode == 0) == files_ok, files.stdout


def test_the_sums_name_every_file_of_the_release(made, tmp_path):
    folder = release_folder(made, tmp_path / "release", "project")
    names = [line.split("  ", 1)[1] for line in (folder / "SHA256SUMS").read_text().splitlines()]
    assert names == ["apt/dists/InRelease", "tesk-desktop_0.1.0_amd64.deb", "tesk-setup-0.1.0.exe"]
