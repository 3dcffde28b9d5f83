"""The program keeping itself current, under Wine: the real tesk.exe built for a loopback
update server (update_server.py) and a throwaway key made at build time. One run of the
installed program goes through every manifest that must change nothing, then takes a newer,
correctly signed one, which its installer puts in place when the user quits; a second run,
of the program the update installed, clears the used installer and is quit in the middle of
a download; a third, of an Authenticode-signed program, takes only an installer signed by the
same certificate. Nothing waits for time: each step waits for the server to have seen a request,
or for the program's diagnostic line."""

import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from conftest import wait_for
from test_installer import UNINSTALL, program_folder, registry_value, user_folder
from update_server import Case, UpdateServer

PORT = int(os.environ["TESK_UPDATE_TEST_PORT"])
ORIGIN = f"http://127.0.0.1:{PORT}"
MANIFEST_PATH = "/desktop/update/windows-x64.json"
INSTALLER_PATH = "/desktop/update/tesk-setup-0.2.0.exe"
KEY = pathlib.Path(os.environ["TESK_UPDATE_TEST_KEY"])
NEXT_INSTALLER = pathlib.Path(os.environ["TESK_UPDATE_INSTALLER"])
SOURCE = pathlib.Path(os.environ["TESK_SOURCE_DIR"])
RELEASE_SCRIPT = SOURCE / "packaging" / "release" / "update_manifest.py"
SIGN_SCRIPT = SOURCE / "packaging" / "windows" / "sign-file.sh"
POLICY = r"HKCU\Software\Policies\com.halvane.desktop"
MACHINE_POLICY = r"HKLM\Software\Policies\com.halvane.desktop"
BALLOON_TEXT = "Tesk 0.2.0 is ready. It will be installed the next time you quit Tesk."
MANIFEST_LIMIT = 64 * 1024


def sign(key, data):
    """The release step's signature of DATA with KEY (packaging/release/update_manifest.py)."""
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "manifest.json"
        path.write_bytes(data)
        subprocess.run(["/usr/bin/python3", str(RELEASE_SCRIPT), "sign", str(path)], check=True,
                       env=dict(os.environ, TESK_UPDATE_KEY=str(key)))
        return pathlib.Path(str(path) + ".sig").read_bytes()


def released_manifest(installer, folder):
    """The manifest and signature the release step writes for this installer."""
    subprocess.run(["/usr/bin/python3", str(RELEASE_SCRIPT), "write", str(installer), str(folder), "--version", "0.2.0",
                    "--url", ORIGIN + INSTALLER_PATH, "--minimum-version", "0.1.0", "--rollout", "100",
                    "--allow-http"], check=True, env=dict(os.environ, TESK_UPDATE_KEY=str(KEY)))
    return (folder / "windows-x64.json").read_bytes(), (folder / "windows-x64.json.sig").read_bytes()


def manifest(installer, **changes):
    fields = {"platform": "windows-x64", "channel": "stable", "version": "0.2.0", "url": ORIGIN + INSTALLER_PATH,
              "size": len(installer),
              "sha256": hashlib.sha256(installer).hexdigest(), "minimum_version": "0.1.0",
              "released": "2026-01-01T00:00:00Z", "expires": "2099-01-01T00:00:00Z", "rollout": 100}
    fields.update(changes)
    return json.dumps(fields, indent=2).encode()


@pytest.fixture(scope="module")
def other_key(tmp_path_factory):
    path = tmp_path_factory.mktemp("other-key") / "other.pem"
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(path)], check=True)
    return path


def flipped(signature):
    return signature[:10] + bytes([signature[10] ^ 1]) + signature[11:]


# Each manifest the program must turn down: how the case is served, the diagnostic line it
# gives, and whether the installer was fetched at all before it was turned down.
INSTALLER = b"MZ" + bytes(range(256)) * 64


def refused_cases(other):
    good = manifest(INSTALLER)
    oversized = manifest(INSTALLER, padding="x" * MANIFEST_LIMIT)
    rows = [
        ("bad-signature", Case("bad-signature", good, flipped(sign(KEY, good)), INSTALLER),
         r"update manifest refused: its signature does not verify", False),
        ("signature-by-another-key", Case("signature-by-another-key", good, sign(other, good), INSTALLER),
         r"update manifest refused: its signature does not verify", False),
        ("other-platform", manifest(INSTALLER, platform="windows-arm64"),
         r"update 0\.2\.0 refused: it is for windows-arm64, and this is windows-x64", False),
        ("other-channel", manifest(INSTALLER, channel="beta"),
         r"update 0\.2\.0 refused: it is of the beta channel, and this follows stable", False),
        ("older-version", manifest(INSTALLER, version="0.0.9"), r"update 0\.0\.9 refused: not newer than the running 0\.1\.0", False),
        ("equal-version", manifest(INSTALLER, version="0.1.0"), r"update 0\.1\.0 refused: not newer than the running 0\.1\.0", False),
        ("expired", manifest(INSTALLER, expires="2026-02-01T00:00:00Z"), r"update 0\.2\.0 refused: the manifest expired at 2026-02-01T00:00:00Z", False),
        ("below-minimum-version", manifest(INSTALLER, minimum_version="0.1.5"), r"update 0\.2\.0 refused: it needs at least 0\.1\.5, and this is 0\.1\.0", False),
        ("installer-on-another-origin", manifest(INSTALLER, url="http://127.0.0.2:1" + INSTALLER_PATH),
         rf"update 0\.2\.0 refused: the installer's address is not on {ORIGIN}: .*", False),
        ("outside-rollout", manifest(INSTALLER, rollout=0), r"update 0\.2\.0 refused: offered to 0% of installations so far, .*", False),
        ("installer-hash-differs", manifest(INSTALLER, sha256="0" * 64), r"update 0\.2\.0 not downloaded: the installer's SHA-256 does not match the manifest's", True),
        ("installer-size-differs", manifest(INSTALLER, size=len(INSTALLER) + 1),
         rf"update 0\.2\.0 not downloaded: the installer has {len(INSTALLER)} bytes, not the {len(INSTALLER) + 1} .*", True),
        ("installer-larger-than-given", manifest(INSTALLER, size=len(INSTALLER) - 1),
         rf"update 0\.2\.0 not downloaded: .* is larger than {len(INSTALLER) - 1} bytes", True),
        ("truncated-download", Case("truncated-download", good, sign(KEY, good), INSTALLER, installer_mode="truncate"),
         r"update 0\.2\.0 not downloaded: .*(bytes, not the|reading).*", True),
        ("manifest-over-64-KiB", Case("manifest-over-64-KiB", oversized, bytes(64), INSTALLER,
                                      manifest_mode="no-length"), rf"update check: .*windows-x64\.json is larger than {MANIFEST_LIMIT} bytes",
         False),
        ("server-never-answers", Case("server-never-answers", good, sign(KEY, good), INSTALLER,
                                      manifest_mode="never-answer"), r"update check: no answer from .*windows-x64\.json: timed out", False),
    ]
    cases = []
    for name, served, line, fetched in rows:
        if isinstance(served, bytes):
            served = Case(name, served, sign(KEY, served), INSTALLER)
        cases.append((served, line, fetched))
    return cases


class Program:
    """The installed tesk.exe over the stand-in engine, with its diagnostic lines."""

    def __init__(self, wine, name, exe):
        self.wine = wine
        self.folder = wine.work / name
        self.folder.mkdir()
        self.log = self.folder / "webview2.log"
        self.commands = self.folder / "commands.txt"
        self.stderr = self.folder / "tesk.stderr"
        self.commands.touch()
        installed = program_folder(wine)
        installed.mkdir(parents=True, exist_ok=True)
        if exe is not None:
            shutil.copy(exe, installed / "tesk.exe")
        shutil.copy(pathlib.Path(os.environ["TESK_WV2_STANDIN_DIR"]) / "WebView2Loader.dll", installed)
        env = dict(wine.env, TESK_WV2_LOG=wine.windows_path(self.log), TESK_WV2_COMMANDS=wine.windows_path(self.commands))
        with open(self.stderr, "wb") as stderr:
            self.process = wine.start(installed / "tesk.exe", env=env, stderr=stderr)
        wait_for(lambda: re.search(r"^NavigationCompleted \d+ success=1", self.engine_log(), re.M), "the page")

    def engine_log(self):
        return self.log.read_text(encoding="utf-8", errors="replace") if self.log.exists() else ""

    def lines(self):
        text = self.stderr.read_text(errors="replace") if self.stderr.exists() else ""
        return [line.removeprefix("[tesk] ") for line in text.splitlines() if line.startswith("[tesk] ")]

    def wait_line(self, pattern, start=0):
        regex = re.compile(pattern)
        try:
            return wait_for(lambda: next((l for l in self.lines()[start:] if regex.fullmatch(l)), None), pattern)
        except BaseException:
            pytest.fail(f"no line {pattern!r}; the program said {self.lines()}")

    def answers(self):
        """A round trip through the engine: the window's thread is alive and not blocked."""
        mark = f"mark {len(self.engine_log())}"
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(mark + "\n")
        wait_for(lambda: f"command {mark}" in self.engine_log(), mark)
        return True

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def updates_folder(wine):
    return user_folder(wine) / "AppData" / "Local" / "com.halvane.desktop" / "updates"


def kept_files(wine):
    folder = updates_folder(wine)
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def product_version(path):
    """The ProductVersion of a program's version resource."""
    raw = subprocess.run(["wrestool", "-x", "--raw", "--type=16", "--name=1", str(path)], capture_output=True).stdout
    found = re.search(r"ProductVersion\x00+([0-9.]+)\x00", raw.decode("utf-16-le", errors="replace"))
    return found.group(1) if found else None


def running(name):
    """Whether a process of this program runs (Wine's processes show their Windows command line)."""
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if name.encode() in cmdline.read_bytes():
                return True
        except OSError:
            pass
    return False


@pytest.fixture(scope="module")
def server():
    s = UpdateServer(PORT, MANIFEST_PATH, INSTALLER_PATH)
    yield s
    s.close()


@pytest.fixture(scope="module")
def first_run(wine, server, other_key):
    """The installed older program: the policy turns its first check off; each refused
    manifest in turn; then the newer installer, announced, and run when the user quits."""
    for folder in (program_folder(wine), updates_folder(wine)):
        shutil.rmtree(folder, ignore_errors=True)
    wine.run("reg", "delete", UNINSTALL, "/f")
    # The machine's policy turns it off, whatever the user's says.
    wine.run("reg", "add", POLICY, "/v", "UpdateCheck", "/t", "REG_DWORD", "/d", "1", "/f")
    wine.run("reg", "add", MACHINE_POLICY, "/v", "UpdateCheck", "/t", "REG_DWORD", "/d", "0", "/f")
    refused = refused_cases(other_key)
    server.queue(*[case for case, _, _ in refused])
    program = Program(wine, "update-first-run", wine.bin / "tesk-update-test.exe")
    try:
        result = {"program": program, "refused": refused}
        program.wait_line(r"update check: turned off by the UpdateCheck policy")
        result["requests_under_policy"] = list(server.requests)
        wine.run("reg", "delete", MACHINE_POLICY, "/f")
        wine.run("reg", "delete", POLICY, "/f")

        # Every refused case, then one check past them (the 404 of an empty queue): the barrier.
        server.wait(lambda requests: any(name is None for _, name in requests), program.lines)
        program.wait_line(r"update check: .* answered 404")
        result["lines"] = [l for l in program.lines() if l.startswith("update ") and "UpdateCheck policy" not in l]
        result["requests"] = list(server.requests)
        result["kept_after_refusals"] = kept_files(wine)
        result["answers_after_refusals"] = program.process.poll() is None and program.answers()

        released, signature = released_manifest(NEXT_INSTALLER, wine.work)
        server.queue(Case("newer", released, signature, NEXT_INSTALLER.read_bytes()))
        program.wait_line(r"update: Tesk 0\.2\.0 is ready at .*")
        wait_for(lambda: f"text={BALLOON_TEXT}" in program.engine_log(), "the balloon")
        result["kept_when_ready"] = kept_files(wine)
        result["balloons"] = [l for l in program.engine_log().splitlines() if l.startswith("Balloon")]

        assert wine.driver("tray-menu", "2").returncode == 0  # "Quit Tesk"
        result["exit_status"] = program.process.wait(timeout=120)
        installed = program_folder(wine) / "tesk.exe"
        wait_for(lambda: registry_value(wine, UNINSTALL, "EstimatedSize") is not None, "the installer to finish")
        wait_for(lambda: not running("tesk-setup-0.2.0.exe"), "the installer's process to end")
        result["installed_version"] = product_version(installed)
        result["display_version"] = registry_value(wine, UNINSTALL, "DisplayVersion")
        result["final_lines"] = program.lines()
        yield result
    finally:
        program.end()
        wine.run("reg", "delete", POLICY, "/f")


def test_the_policy_value_0_turns_the_check_off(first_run):
    assert first_run["requests_under_policy"] == []


@pytest.mark.parametrize("index", range(14), ids=[
    "bad-signature", "signature-by-another-key", "older-version", "equal-version", "expired", "below-minimum-version",
    "installer-on-another-origin", "outside-rollout", "installer-hash-differs", "installer-size-differs",
    "installer-larger-than-given", "truncated-download", "manifest-over-64-KiB", "server-never-answers"])
def test_a_refused_manifest_changes_nothing_and_writes_one_line(first_run, index):
    case, line, fetched = first_run["refused"][index]
    # Check by check, one line each, in the order the cases were served.
    assert re.fullmatch(line, first_run["lines"][index]), first_run["lines"]
    asked = [path for path, name in first_run["requests"] if name == case.name]
    assert (INSTALLER_PATH in asked) == fetched, asked
    assert first_run["kept_after_refusals"] == []
    assert first_run["answers_after_refusals"]


def test_a_newer_signed_version_is_announced_then_installed_when_the_user_quits(first_run):
    assert first_run["kept_when_ready"] == ["tesk-setup-0.2.0.exe"]
    assert [b for b in first_run["balloons"] if BALLOON_TEXT in b] == [f"Balloon title=Tesk text={BALLOON_TEXT} icon=tray"]
    assert first_run["exit_status"] == 0
    assert "update: started the installer of Tesk 0.2.0" in first_run["final_lines"]
    assert first_run["installed_version"] == "0.2.0"
    assert first_run["display_version"] == ("REG_SZ", "0.2.0")


@pytest.fixture(scope="module")
def second_run(wine, server, first_run):
    """The program the update installed: it starts, and is quit while an installer downloads."""
    big = bytes(8 * 1024 * 1024)
    held = manifest(big, version="0.3.0")
    # First the release it was installed from: a program still 0.1.0 inside would take it again.
    same = manifest(INSTALLER)
    server.queue(Case("same", same, sign(KEY, same), INSTALLER), Case("held", held, sign(KEY, held), big, installer_mode="hold"))
    program = Program(wine, "update-second-run", None)
    try:
        result = {"kept_at_start": None}
        server.wait(lambda requests: any(name == "held" for _, name in requests), program.lines)
        result["kept_at_start"] = [n for n in kept_files(wine) if n == "tesk-setup-0.2.0.exe"]
        assert server.held_half.wait(120)
        wait_for(lambda: any(".partial-" in n for n in kept_files(wine)), "the download under way")
        assert wine.driver("close-window", "TeskWindow").returncode == 0
        # The server still holds the rest of the installer: quitting did not wait for it.
        result["exit_status"] = program.process.wait(timeout=120)
        result["held_at_exit"] = not server.release.is_set()
        wait_for(lambda: not any(".partial-" in n for n in kept_files(wine)), "the partial file to go")
        result["kept_after_quit"] = kept_files(wine)
        result["lines"] = program.lines()
        yield result
    finally:
        program.end()
        server.release.set()
        uninstaller = program_folder(wine) / "uninstall.exe"
        if uninstaller.exists():
            wine.run(uninstaller, "/S")
            wait_for(lambda: registry_value(wine, UNINSTALL, "DisplayName") is None, "the uninstall to finish")
        shutil.rmtree(updates_folder(wine), ignore_errors=True)


def test_the_next_start_deletes_the_used_installer_and_says_it_installed(second_run):
    assert second_run["kept_at_start"] == []
    assert "update: the installer of Tesk 0.2.0 started at the last quit installed it" in second_run["lines"], \
        second_run["lines"]


def test_the_installed_program_is_the_new_version_inside_and_takes_it_no_more(second_run):
    assert "update 0.2.0 refused: not newer than the running 0.2.0" in second_run["lines"], second_run["lines"]


def test_quitting_during_a_download_ends_at_once_and_keeps_nothing(second_run):
    assert second_run["exit_status"] == 0
    assert second_run["held_at_exit"]
    assert second_run["kept_after_quit"] == []
    assert not [l for l in second_run["lines"] if "started the installer" in l]


@pytest.fixture(scope="module")
def tampered_run(wine, server, second_run):
    """The older program again, its installer ready; then another program tries to overwrite
    it, and a process outside Windows' sharing rules (here, Linux's own) changes it."""
    shutil.rmtree(program_folder(wine), ignore_errors=True)
    released, signature = released_manifest(NEXT_INSTALLER, wine.work / "tampered")
    server.queue(Case("tampered", released, signature, NEXT_INSTALLER.read_bytes()))
    program = Program(wine, "update-tampered", wine.bin / "tesk-update-test.exe")
    try:
        program.wait_line(r"update: Tesk 0\.2\.0 is ready at .*")
        kept = updates_folder(wine) / "tesk-setup-0.2.0.exe"
        result = {}
        # A Windows program's write is refused while the shell holds the file.
        overwrite = wine.run("cmd", "/c", "copy", "/y", "C:\\windows\\system32\\notepad.exe",
                             wine.windows_path(kept))
        result["unchanged_by_windows"] = kept.read_bytes() == NEXT_INSTALLER.read_bytes()
        result["overwrite_status"] = overwrite.returncode
        with open(kept, "ab") as f:
            f.write(b"appended behind the shell's back")
        assert wine.driver("tray-menu", "2").returncode == 0  # "Quit Tesk"
        result["exit_status"] = program.process.wait(timeout=120)
        result["lines"] = program.lines()
        result["installed"] = (program_folder(wine) / "uninstall.exe").exists()
        yield result
    finally:
        program.end()
        shutil.rmtree(updates_folder(wine), ignore_errors=True)


def test_the_installer_is_held_and_one_changed_after_its_check_never_runs(tampered_run):
    assert tampered_run["unchanged_by_windows"] and tampered_run["overwrite_status"] != 0
    assert tampered_run["exit_status"] == 0
    assert "update: the installer of Tesk 0.2.0 is not run: it has changed size since it was checked" in \
        tampered_run["lines"], tampered_run["lines"]
    assert not [l for l in tampered_run["lines"] if "started the installer" in l]
    assert not tampered_run["installed"]


def certificate(folder, name):
    """A code-signing certificate made for the test, as the PKCS#12 file sign-file.sh takes."""
    key, cert, pfx, password = (folder / f"{name}.{ext}" for ext in ["key", "pem", "pfx", "password"])
    password.write_text("test password\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                    "-days", "2", "-subj", f"/CN=Tesk test {name}", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(pfx),
                    "-passout", f"file:{password}"], check=True, capture_output=True)
    return dict(os.environ, TESK_SIGN_PFX=str(pfx), TESK_SIGN_PASSWORD_FILE=str(password))


def signed_copy(source, target, signer):
    shutil.copy(source, target)
    if signer is not None:
        subprocess.run(["bash", str(SIGN_SCRIPT), str(target)], env=signer, check=True, capture_output=True)
    return target.read_bytes()


# The installer's signer against the running program's (signed by "ours"): what each gives.
SIGNERS = [
    ("unsigned", None, r"update 0\.2\.0 not downloaded: the installer is not signed, and this program is"),
    ("other-certificate", "theirs",
     r"update 0\.2\.0 not downloaded: the installer is signed by another certificate than this program"),
    ("same-certificate", "ours", r"update: Tesk 0\.2\.0 is ready at .*"),
]


@pytest.fixture(scope="module")
def signed_run(wine, server, second_run, tmp_path_factory):
    """An Authenticode-signed program offered the same installer unsigned, signed by another
    certificate, then signed by its own; it is ended without quitting, so nothing installs."""
    folder = tmp_path_factory.mktemp("signers")
    signers = {name: certificate(folder, name) for name in ["ours", "theirs"]}
    program_file = folder / "tesk.exe"
    signed_copy(wine.bin / "tesk-update-test.exe", program_file, signers["ours"])
    for name, signer, _ in SIGNERS:
        installer = signed_copy(NEXT_INSTALLER, folder / f"{name}.exe", signer and signers[signer])
        served, signature = released_manifest(folder / f"{name}.exe", folder / name)
        server.queue(Case(name, served, signature, installer))
    shutil.rmtree(updates_folder(wine), ignore_errors=True)
    program = Program(wine, "update-signed-run", program_file)
    try:
        program.wait_line(SIGNERS[-1][2])
        yield {"lines": [l for l in program.lines() if l.startswith("update")], "kept": kept_files(wine),
               "requests": list(server.requests)}
    finally:
        program.end()
        shutil.rmtree(updates_folder(wine), ignore_errors=True)


@pytest.mark.parametrize("index", range(len(SIGNERS)), ids=[name for name, _, _ in SIGNERS])
def test_a_signed_program_takes_only_an_installer_signed_by_its_own_certificate(signed_run, index):
    name, _, line = SIGNERS[index]
    assert re.fullmatch(line, signed_run["lines"][index]), signed_run["lines"]
    assert ("/desktop/update/tesk-setup-0.2.0.exe", name) in signed_run["requests"]
    assert signed_run["kept"] == ["tesk-setup-0.2.0.exe"]  # the last one alone
