#!/usr/bin/python3
"""Checks the Linux desktop entry and the hicolor icons it names.

    check-desktop-entry.py [DESKTOP_FILE]

Runs desktop-file-validate too when it is installed (Debian: desktop-file-utils).
"""

import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.halvane.desktop"
HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)
EXPECTED = {
    "Type": "Application",
    "Name": "Tesk",
    "Comment": "Native desktop shell for Tesk",
    "Exec": "tesk-desktop %u",
    "Icon": APP_ID,
    "Terminal": "false",
    "Categories": "Office;Finance;",
    "MimeType": "x-scheme-handler/tesk;",
    "StartupWMClass": APP_ID,
    "SingleMainWindow": "true",
}
# Desktop Entry 1.5 key that validators before desktop-file-utils 0.27 (Debian 12 has
# 0.26) still reject; GNOME Shell and KDE read it.
NEWER_THAN_VALIDATOR = ('"SingleMainWindow"',)
KEY_LINE = re.compile(r"^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$")
EXEC_FIELD_CODES = set("fFuUick")

errors = []


def parse(path):
    """Groups of key/value pairs, per the Desktop Entry file format."""
    groups = {}
    current = None
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        errors.append("file is not UTF-8")
        return groups
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            if current in groups:
                errors.append(f"line {number}: group [{current}] appears twice")
            groups[current] = {}
            continue
        match = KEY_LINE.match(line)
        if current is None or match is None:
            errors.append(f"line {number}: not a key=value line inside a group: {line!r}")
            continue
        key, value = match.groups()
        if key in groups[current]:
            errors.append(f"line {number}: key {key} appears twice")
        groups[current][key] = value
    if groups and next(iter(groups)) != "Desktop Entry":
        errors.append("the first group is not [Desktop Entry]")
    return groups


def check_entry(entry, desktop_path):
    for key, want in EXPECTED.items():
        if entry.get(key) != want:
            errors.append(f"{key} is {entry.get(key)!r}, expected {want!r}")

    # The desktop file name is the application id that launchers match windows against.
    file_id = os.path.basename(desktop_path).removesuffix(".desktop")
    if file_id != APP_ID:
        errors.append(f"file name {file_id}.desktop does not match the application id {APP_ID}")

    codes = re.findall(r"%(.)", entry.get("Exec", ""))
    for code in codes:
        if code not in EXEC_FIELD_CODES and code != "%":
            errors.append(f"Exec has unknown field code %{code}")
    if "x-scheme-handler/" in entry.get("MimeType", "") and not {"u", "U"} & set(codes):
        errors.append("a scheme handler's Exec needs %u or %U to receive the link")


def check_icons(icon_name):
    for size in HICOLOR_SIZES:
        rel = f"icons/hicolor/{size}x{size}/apps/{icon_name}.png"
        path = os.path.join(HERE, rel)
        try:
            with open(path, "rb") as f:
                head = f.read(33)
        except FileNotFoundError:
            errors.append(f"missing {rel}")
            continue
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
            errors.append(f"{rel} is not a PNG")
            continue
        width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
        if (width, height) != (size, size):
            errors.append(f"{rel} is {width}x{height}")
        if (depth, colour) != (8, 6):
            errors.append(f"{rel} is not 8-bit RGBA")


def run_validator(path):
    validator = shutil.which("desktop-file-validate")
    if validator is None:
        print("desktop-file-validate not installed: checked the keys only")
        return
    result = subprocess.run([validator, path], capture_output=True, text=True, check=False)
    complaints = [line for line in (result.stdout + result.stderr).splitlines()
                  if line.strip() and not any(k in line for k in NEWER_THAN_VALIDATOR)]
    for line in complaints:
        errors.append(f"desktop-file-validate: {line}")
    if result.returncode != 0 and not complaints and not any(
            k in result.stdout + result.stderr for k in NEWER_THAN_VALIDATOR):
        errors.append(f"desktop-file-validate failed with exit code {result.returncode}")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, f"{APP_ID}.desktop")
    entry = parse(path).get("Desktop Entry", {})
    check_entry(entry, path)
    check_icons(entry.get("Icon", APP_ID))
    run_validator(path)
    for e in errors:
        print(f"check-desktop-entry: {e}", file=sys.stderr)
    if errors:
        return 1
    print("desktop entry and hicolor icons OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
