"""Fails when an include in src/ runs against the shell's layering:
start-up -> integration -> navigation -> shell -> config. A layer may include its own files
and those of any layer below it, never one above."""

import pathlib
import re
import sys

ORDER = ["config", "shell", "navigation", "integration", "startup"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative: pathlib.PurePosixPath) -> str:
    return relative.parts[0] if len(relative.parts) > 1 and relative.parts[0] in ORDER else "startup"


def violations(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        own = layer_of(pathlib.PurePosixPath(path.relative_to(src).as_posix()))
        for target in INCLUDE.findall(path.read_text()):
            if not (src / target).exists():
                continue  # the platform's headers, or generated ones
            theirs = layer_of(pathlib.PurePosixPath(target))
            if ORDER.index(theirs) > ORDER.index(own):
                yield f"{path.relative_to(src)} ({own}) includes {target} ({theirs})"


def main():
    src = pathlib.Path(sys.argv[1])
    found = list(violations(src))
    for line in found:
        print(line)
    print(f"{len(found)} include(s) against the layering in {src}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
