#!/usr/bin/python3
"""Cost of a second launch of the Windows build under Wine: the real tesk.exe over the stand-in
WebView2 engine (tests/windows/webview2_standin/), while a copy of it runs.

Rounds alternate between
  - floor: `wine_driver.exe` with no command, from spawn to exit (what starting any program
    under Wine costs);
  - hand-off: `tesk.exe tesk://open?path=/news/<n>` from spawn to exit (the new process ends
    once the running copy has handled the hand-off);
  - link: from the same spawn to the running copy's `Navigate` of that link, as the stand-in
    logs it.

It starts its own Xvfb and uses the build tree's Wine prefix (made by `ctest --preset windows`).

    /usr/bin/python3 bench/handoff/wine_handoff_bench.py [--build build/windows] [--rounds 20] [--json PATH]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from handoff_bench import start_display  # the same directory

ROOT = Path(__file__).resolve().parents[2]
RUN = ROOT / "tests/windows/wine-run.sh"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def lines(log):
    return log.read_text(errors="replace").splitlines() if log.exists() else []


def wait_line(log, text, timeout=120.0):
    deadline = time.monotonic() + timeout
    while True:
        if text in lines(log):
            return time.monotonic()
        if time.monotonic() > deadline:
            raise SystemExit(f"never logged: {text}")
        time.sleep(0.002)


def summary(values):
    q = statistics.quantiles(values, n=10)
    return {"median": statistics.median(values), "p10": q[0], "p90": q[-1]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=ROOT / "build/windows")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--json", type=Path)
    options = parser.parse_args()
    build = options.build.resolve()

    work = Path(tempfile.mkdtemp(prefix="tesk-wine-bench-"))
    xvfb, display = start_display(work)
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=str(build / "wineprefix"))
    for dll in [*(build / "bin").glob("icu*.dll"), build / "webview2-standin/WebView2Loader.dll"]:
        shutil.copy(dll, work)
    shutil.copy(build / "bin/tesk.exe", work)
    log = work / "webview2.log"
    (work / "commands.txt").touch()
    env.update(TESK_WV2_LOG=windows_path(log), TESK_WV2_COMMANDS=windows_path(work / "commands.txt"))

    def spawn(*args):
        return subprocess.Popen(["bash", str(RUN), *map(str, args)], env=env, cwd=work,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    running = spawn(work / "tesk.exe")
    floor, handoff, link = [], [], []
    try:
        wait_line(log, "Navigate https://www.tesk.app/auth", timeout=300)
        spawn(build / "bin/wine_driver.exe").wait()  # a first start warms Wine's caches
        for n in range(options.rounds):
            started = time.monotonic()
            spawn(build / "bin/wine_driver.exe").wait()
            floor.append(time.monotonic() - started)

            uri = f"https://www.tesk.app/news/{n}"
            started = time.monotonic()
            second = spawn(work / "tesk.exe", f"tesk://open?path=/news/{n}")
            arrived = wait_line(log, f"Navigate {uri}")
            if second.wait(timeout=60) != 0:
                raise SystemExit(f"round {n}: the second launch ended with {second.returncode}")
            handoff.append(time.monotonic() - started)
            link.append(arrived - started)
    finally:
        running.kill()
        running.wait()
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    ms = lambda values: [v * 1000 for v in values]
    result = {"rounds": options.rounds, "floor_spawn_to_exit": summary(ms(floor)),
              "handoff_spawn_to_exit": summary(ms(handoff)), "link_from_spawn": summary(ms(link)),
              "handoff_minus_floor": summary([h - f for h, f in zip(ms(handoff), ms(floor))])}
    for name, figures in result.items():
        if name != "rounds":
            print(f"{name:24} median {figures['median']:8.1f} ms  p10 {figures['p10']:8.1f}  p90 {figures['p90']:8.1f}")
    if options.json:
        options.json.write_text(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
