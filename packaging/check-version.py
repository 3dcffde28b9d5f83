#!/usr/bin/python3
"""The version is written once, in project() of the top CMakeLists.txt, and every artefact the
build makes from it carries that one: the program's compiled-in version, the Windows version
resource's settings, the Debian changelog, the manual page and the AppStream release. (The
.deb's own version, the installer's name and the update manifest take PROJECT_VERSION directly;
the Windows tests read the version resource of the built tesk.exe.)

    check-version.py SOURCE_DIR BUILD_DIR
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# Files that may name a version: the one place it is set, tests and fuzz inputs that use
# versions as data, and notes of what was measured when.
ALLOWED = re.compile(r"^(CMakeLists\.txt$|tests/|fuzz/corpus/|bench/.*\.md$|README\.md$)")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, build = Path(sys.argv[1]), Path(sys.argv[2])
    match = re.search(r"project\(tesk_desktop VERSION ([0-9.]+)", (source / "CMakeLists.txt").read_text())
    if not match:
        print("check-version: no version in CMakeLists.txt's project()", file=sys.stderr)
        return 1
    version = match.group(1)
    errors = []

    tracked = subprocess.run(["git", "-C", str(source), "ls-files"], capture_output=True, text=True, check=True)
    literal = re.compile(r"(?<![0-9.])" + re.escape(version) + r"(?![0-9])")
    for name in tracked.stdout.splitlines():
        path = source / name
        if ALLOWED.match(name) or not path.is_file():
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        if literal.search(text):
            errors.append(f"{name} writes the version {version} again: take it from PROJECT_VERSION")

    def made(relative, pattern):
        path = build / relative
        if not path.is_file():
            errors.append(f"the build made no {relative}")
            return
        found = re.search(pattern, path.read_text(encoding="utf-8"))
        if not found or found.group(1) != version:
            errors.append(f"{relative} says {found.group(1) if found else 'no version'}, the project {version}")

    made("src/version/product_version.cpp", r'PRODUCT_VERSION = "([^"]*)"')
    made("packaging/deb/changelog", r"^tesk-desktop \(([^)]*)\)")
    made("packaging/deb/tesk-desktop.1", r'\.TH TESK-DESKTOP 1 "[^"]*" "tesk-desktop ([^"]*)"')
    metainfo = build / "packaging" / "com.halvane.desktop.metainfo.xml"
    if metainfo.is_file():
        release = ET.parse(metainfo).getroot().find("releases/release")
        if release is None or release.get("version") != version:
            errors.append(f"the AppStream release is {release.get('version') if release is not None else None}, "
                          f"the project {version}")
    else:
        errors.append("the build made no AppStream metainfo")

    for e in errors:
        print(f"check-version: {e}", file=sys.stderr)
    if errors:
        return 1
    print(f"version {version} in one place, and in every artefact checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
