#!/usr/bin/env bash
# Compiles tesk.rc with MinGW windres into a COFF object, as a MinGW build would,
# and checks that the object holds the icon group, the version block and the manifest.
#
#   check-resources.sh LEGAL_COPYRIGHT VERSION   (VERSION: the project's, three numbers)
#
# Environment: WINDRES, OBJDUMP, CPP, PYTHON override the tools used.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
copyright=${1:?usage: check-resources.sh LEGAL_COPYRIGHT VERSION}
version=${2:?usage: check-resources.sh LEGAL_COPYRIGHT VERSION}

WINDRES=${WINDRES:-x86_64-w64-mingw32-windres}
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# Debian's binutils-mingw-w64 ships no MinGW compiler, so the host's C preprocessor
# stands in; -undef drops its Linux macros.
CPP=${CPP:-cpp}
PYTHON=${PYTHON:-python3}

fail() {
  echo "check-resources: $*" >&2
  exit 1
}

for tool in "$WINDRES" "$OBJDUMP" "$CPP" "$PYTHON"; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/install-deps.sh installs it)"
done

[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "VERSION $version is not three numbers"
numbers="${BASH_REMATCH[1]},${BASH_REMATCH[2]},${BASH_REMATCH[3]},0"

case $copyright in
  *'"'* | *'\'*) fail "LegalCopyright must not contain a double quote or backslash: $copyright" ;;
esac

# windres runs the preprocessor through sh, escaping only spaces and parentheses
# itself; escape every other non-alphanumeric character so sh passes it through.
define_string() {
  local literal="\"$2\"" escaped="" ch i
  for ((i = 0; i < ${#literal}; i++)); do
    ch=${literal:i:1}
    case $ch in
      [[:alnum:]] | ' ' | '(' | ')') escaped+=$ch ;;
      *) escaped+="\\$ch" ;;
    esac
  done
  printf -- '-D%s=%s' "$1" "$escaped"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$WINDRES" \
  --preprocessor="$CPP" \
  --preprocessor-arg=-xc --preprocessor-arg=-undef --preprocessor-arg=-DRC_INVOKED \
  -I "$here" \
  "$(define_string TESK_LEGAL_COPYRIGHT "$copyright")" \
  "$(define_string TESK_VERSION_TEXT "$version")" "-DTESK_VERSION_NUMBERS=$numbers" \
  -i "$here/tesk.rc" -O coff -o "$work/tesk.res.o" ||
  fail "windres could not compile tesk.rc"

# Captured first: grep -q exiting early would make objdump fail under pipefail.
header=$("$OBJDUMP" -f "$work/tesk.res.o")
grep -q 'file format pe-x86-64' <<<"$header" || fail "windres output is not an x86-64 COFF object"
sections=$("$OBJDUMP" -s -j .rsrc "$work/tesk.res.o")
grep -q 'Contents of section .rsrc' <<<"$sections" || fail "the object has no .rsrc section"

# Read the resources back out of the object, so the check sees what a linker would.
"$WINDRES" -J coff -i "$work/tesk.res.o" -O res -o "$work/tesk.res" ||
  fail "windres could not read the resources back from the object"

"$PYTHON" - "$work/tesk.res" "$root/icons/icon.ico" "$here/tesk.exe.manifest" "$copyright" "$version" <<'PY'
import struct
import sys
import xml.etree.ElementTree as ET

res_path, ico_path, manifest_path, copyright, project_version = sys.argv[1:6]
major, minor, patch = (int(n) for n in project_version.split("."))
errors = []

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def align4(n):
    return (n + 3) & ~3


def read_id(buf, p):
    """A .res type or name: 0xFFFF then a number, or a NUL-terminated UTF-16 string."""
    (first,) = struct.unpack_from("<H", buf, p)
    if first == 0xFFFF:
        return struct.unpack_from("<H", buf, p + 2)[0], p + 4
    end = p
    while buf[end:end + 2] != b"\0\0":
        end += 2
    return buf[p:end].decode("utf-16-le"), end + 2


def read_res(buf):
    resources = {}
    pos = 0
    while pos + 8 <= len(buf):
        data_size, header_size = struct.unpack_from("<II", buf, pos)
        kind, p = read_id(buf, pos + 8)
        name, p = read_id(buf, p)
        resources[(kind, name)] = buf[pos + header_size:pos + header_size + data_size]
        pos = align4(pos + header_size + data_size)
    return resources


def version_node(buf, off):
    """One VS_VERSIONINFO / StringFileInfo / String / Var node: (key, value bytes, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", buf, off)
    end = off + length
    key_end = off + 6
    while buf[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = buf[off + 6:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    size = min(value_length * 2 if value_type == 1 else value_length, end - p)
    value = buf[p:p + size]
    p = align4(p + size)
    children = []
    while p < end:
        child, child_end = version_node(buf, p)
        children.append(child)
        p = align4(child_end)
    return (key, value, children), end


def child(node, key):
    for c in node[2]:
        if c[0] == key:
            return c
    errors.append(f"version block: no {key!r} under {node[0]!r}")
    return (key, b"", [])


with open(res_path, "rb") as f:
    res = read_res(f.read())
with open(ico_path, "rb") as f:
    ico = f.read()

# Icon group 32512: the six images of icons/icon.ico, byte for byte, in file order.
group = res.get((RT_GROUP_ICON, 32512))
if group is None:
    errors.append("no icon group resource 32512")
else:
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    ico_count = struct.unpack_from("<H", ico, 4)[0]
    if (reserved, kind) != (0, 1) or count != 6 or ico_count != 6:
        errors.append(f"icon group 32512 holds {count} icons (file: {ico_count}), expected 6")
    sizes = []
    for i in range(min(count, ico_count)):
        w, h, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.append(w or 256)
        if (planes, bits) != (1, 32):
            errors.append(f"icon {i}: planes {planes}, bit count {bits}; expected 1, 32")
        image = res.get((RT_ICON, icon_id))
        _, _, _, _, _, _, file_size, file_offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        expected = ico[file_offset:file_offset + file_size]
        if image is None:
            errors.append(f"icon {i}: no RT_ICON resource {icon_id}")
        elif image != expected or not image.startswith(PNG_SIGNATURE):
            errors.append(f"icon {i}: RT_ICON {icon_id} is not image {i} of icon.ico as PNG")
    if sizes != [32, 16, 24, 48, 64, 256]:
        errors.append(f"icon group sizes are {sizes}, expected [32, 16, 24, 48, 64, 256]")

# Version block.
version = res.get((RT_VERSION, 1))
if version is None:
    errors.append("no VERSIONINFO resource 1")
else:
    root, _ = version_node(version, 0)
    if root[0] != "VS_VERSION_INFO" or len(root[1]) < 52:
        errors.append("VERSIONINFO has no VS_FIXEDFILEINFO")
    else:
        fixed = struct.unpack_from("<13I", root[1])
        checks = {
            "signature": (fixed[0], 0xFEEF04BD),
            "FILEVERSION": (fixed[2:4], (major << 16 | minor, patch << 16)),
            "PRODUCTVERSION": (fixed[4:6], (major << 16 | minor, patch << 16)),
            "FILEFLAGSMASK": (fixed[6], 0x3F),
            "FILEOS": (fixed[8], 0x00040004),
            "FILETYPE": (fixed[9], 0x1),
        }
        for what, (got, want) in checks.items():
            if got != want:
                errors.append(f"VERSIONINFO {what} is {got}, expected {want}")
    table = child(child(root, "StringFileInfo"), "000004b0")
    strings = {c[0]: c[1].decode("utf-16-le").split("\0")[0] for c in table[2]}
    expected_strings = {
        "ProductName": "Tesk",
        "FileDescription": "Tesk",
        "CompanyName": "Tesk",
        "FileVersion": project_version,
        "ProductVersion": project_version,
        "LegalCopyright": copyright,
    }
    for key, want in expected_strings.items():
        if strings.get(key) != want:
            errors.append(f"version string {key} is {strings.get(key)!r}, expected {want!r}")
    translation = child(child(root, "VarFileInfo"), "Translation")[1]
    if translation != struct.pack("<HH", 0x0000, 0x04B0):
        errors.append(f"Translation is {translation.hex()}, expected language 0x0000, code page 0x04B0")

# Manifest: resource 1 of type RT_MANIFEST, with the Common Controls 6 dependency.
manifest = res.get((RT_MANIFEST, 1))
with open(manifest_path, "rb") as f:
    manifest_file = f.read()
if manifest is None:
    errors.append("no RT_MANIFEST resource 1")
elif manifest != manifest_file:
    errors.append("RT_MANIFEST 1 differs from tesk.exe.manifest")
else:
    ns = {"asm": "urn:schemas-microsoft-com:asm.v1"}
    wanted = {
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }
    identities = ET.fromstring(manifest).findall(
        "asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", ns)
    if not any(i.attrib == wanted for i in identities):
        errors.append("manifest has no dependency on Microsoft.Windows.Common-Controls 6.0.0.0 "
                      f"with {wanted}")

for e in errors:
    print(f"check-resources: {e}", file=sys.stderr)
if errors:
    sys.exit(1)
print("Windows resources OK: icon group 32512 (6 PNG icons), VERSIONINFO, manifest")
PY
