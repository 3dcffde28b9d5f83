"""tests/windows-gate.sh: with dotnet the Windows tests run; without it a CI run fails and any
other run says plainly, last, that they did not run."""

import os
import subprocess
import sys
import tempfile

GATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows-gate.sh")

with tempfile.TemporaryDirectory() as with_dotnet, tempfile.TemporaryDirectory() as without:
    fake = os.path.join(with_dotnet, "dotnet")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(fake, 0o755)
    # (PATH, CI) -> exit status, and whether the output names what did not run
    cases = [
        (with_dotnet, None, 0, ""),
        (with_dotnet, "true", 0, ""),
        (without, "true", 1, "FAILED: the Windows build and tests cannot run in CI: dotnet"),
        (without, None, 2, "NOTE: the Windows build and tests did NOT run: dotnet"),
        (without, "false", 2, "NOTE: the Windows build and tests did NOT run: dotnet"),
    ]
    failures = []
    for path, ci, status, starts in cases:
        env = {"PATH": path}
        if ci is not None:
            env["CI"] = ci
        ran = subprocess.run(["/bin/bash", GATE], env=env, capture_output=True, text=True, timeout=30)
        if ran.returncode != status or not ran.stdout.startswith(starts) or (not starts and ran.stdout):
            failures.append(f"PATH with{'' if path == with_dotnet else 'out'} dotnet, CI={ci}: "
                            f"status {ran.returncode}, output {ran.stdout!r}; expected {status}, {starts!r}")
    if failures:
        sys.exit("\n".join(failures))
