#!/usr/bin/python3
"""Checks the AppStream metainfo as `cmake --install` puts it in place: appstreamcli accepts
it, the desktop id it launches is the installed desktop entry, and what it provides and its
newest release agree with that entry, the project version and the Debian changelog.

    check-metainfo.py BUILD_DIR PROJECT_VERSION
"""

import datetime
import email.utils
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.halvane.desktop"
BUILD = ""  # the build tree, from the command line

errors = []


def desktop_entry(path):
    """The [Desktop Entry] group's keys (the entry itself is checked by check-desktop-entry.py)."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def changelog_date():
    """Date of the newest entry of the Debian changelog as the build made it, from its trailer line."""
    with open(os.path.join(BUILD, "packaging", "deb", "changelog"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(" -- "):
                return email.utils.parsedate_to_datetime(line.split("  ", 1)[1].strip()).date()
    raise ValueError("the changelog has no trailer line")


def check(prefix, version):
    metainfo = os.path.join(prefix, "share", "metainfo", f"{APP_ID}.metainfo.xml")
    if not os.path.isfile(metainfo):
        errors.append(f"not installed: {os.path.relpath(metainfo, prefix)}")
        return

    result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                            capture_output=True, text=True, check=False)
    print(result.stdout.strip())
    if result.returncode != 0:
        errors.append(f"appstreamcli validate failed:\n{result.stdout}{result.stderr}")

    component = ET.parse(metainfo).getroot()
    if component.findtext("id") != APP_ID:
        errors.append(f"component id is {component.findtext('id')!r}, expected {APP_ID!r}")

    launchables = [e.text for e in component.findall("launchable[@type='desktop-id']")]
    if len(launchables) != 1:
        errors.append(f"expected one desktop-id launchable, found {launchables}")
        return
    entry_path = os.path.join(prefix, "share", "applications", launchables[0])
    if not os.path.isfile(entry_path):
        errors.append(f"the launchable {launchables[0]} is not an installed desktop file")
        return
    entry = desktop_entry(entry_path)

    handled = {m for m in entry.get("MimeType", "").split(";") if m}
    provided = {e.text for e in component.findall("provides/mediatype")}
    if provided != handled:
        errors.append(f"provides media types {sorted(provided)}, the desktop entry handles {sorted(handled)}")
    binaries = [e.text for e in component.findall("provides/binary")]
    program = entry.get("Exec", "").split(" ")[0]
    if binaries != [program]:
        errors.append(f"provides binaries {binaries}, the desktop entry runs {program!r}")

    releases = component.findall("releases/release")
    if not releases:
        errors.append("no release entry")
        return
    newest = releases[0]
    if newest.get("version") != version:
        errors.append(f"newest release is {newest.get('version')!r}, the project version is {version!r}")
    if datetime.date.fromisoformat(newest.get("date", "")) != changelog_date():
        errors.append(f"newest release is dated {newest.get('date')}, the Debian changelog {changelog_date()}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    global BUILD
    build, version = sys.argv[1:]
    BUILD = build
    with tempfile.TemporaryDirectory(prefix="tesk-metainfo.") as root:
        prefix = os.path.join(root, "usr")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        check(prefix, version)
    for e in errors:
        print(f"check-metainfo: {e}", file=sys.stderr)
    if errors:
        return 1
    print("metainfo OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
