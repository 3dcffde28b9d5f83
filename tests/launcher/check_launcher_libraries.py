"""Fails when a Linux launcher executable links more than GLib, GIO and the C and C++
runtimes: a second launch loads only what the executable names (the toolkit comes with the
shell module, which only the running copy loads).

    check_launcher_libraries.py EXECUTABLE...
"""

import re
import subprocess
import sys

ALLOWED = re.compile(r"lib(gio-2\.0|gobject-2\.0|glib-2\.0|stdc\+\+|gcc_s|c|m)\.so(\.\d+)*")
NEEDED = re.compile(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]")


def needed(executable):
    dynamic = subprocess.run(["readelf", "--dynamic", executable], capture_output=True, text=True, check=True)
    return NEEDED.findall(dynamic.stdout)


def main():
    failed = False
    for executable in sys.argv[1:]:
        libraries = needed(executable)
        extra = [name for name in libraries if not ALLOWED.fullmatch(name)]
        if not libraries or extra:
            failed = True
            print(f"{executable} links {', '.join(extra) or 'nothing'} beyond GLib, GIO and the runtimes")
        else:
            print(f"{executable}: {' '.join(libraries)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
