"""How often a real click inside a frame, next to a click on a top-document mailto: link, costs
the user that link. Run through the end-to-end harness (see README.md); prints one table."""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from conftest import EXTERNAL_HOST, PORT, desktop, external, launch, servers, service, store  # noqa: E402,F401
from desktop_tools import activate, geometry  # noqa: E402
from lab import Lab  # noqa: E402
from server import page  # noqa: E402

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
FULL = "position:fixed;top:0;left:0;right:0;bottom:0;display:block;width:100%;height:100%"
FRAME = (1440 - 150, 150)
TOP = (500, 450)
TRIALS = 10
MAILTO = "mailto:team@tesk.app"
# (what the user does, the gap between the two presses in seconds)
CELLS = [("frame, then top link", g) for g in (0.05, 0.3, 0.7, 1.2, 2.0)] + \
        [("top link, then frame", g) for g in (0.0, 0.02, 0.1)] + \
        [("top script mailto:, then frame", g) for g in (0.0, 0.02, 0.1)]


def test_gesture_race(service, external, store, launch, desktop):
    lab = Lab(service, store, launch())
    external.html("/widget", page(title="Widget", body=f"<div style='{FULL};background:#456'>widget</div>"))
    lab.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}/widget' style='position:fixed;"
           "right:0;top:0;width:300px;height:300px;z-index:10;border:0'></iframe>\")")
    store.wait_for(lambda: store.reports_of("load", "/widget"), what="the widget frame")
    activate(lab.win)
    wx, wy, _, _ = geometry(lab.win)
    results = []
    for what, gap in CELLS:
        if what.startswith("top script"):
            lab.point_link_to("#", onclick=f"function (e) {{ e.preventDefault(); location.href = '{MAILTO}'; }}")
        else:
            lab.point_link_to(MAILTO)
        first, second = (FRAME, TOP) if what.startswith("frame") else (TOP, FRAME)
        handed = 0
        for _ in range(TRIALS):
            before = len(desktop.opened())
            subprocess.run(["xdotool", "mousemove", str(wx + first[0]), str(wy + first[1]), "click", "1",
                            "sleep", str(gap), "mousemove", str(wx + second[0]), str(wy + second[1]), "click", "1"],
                           check=True, timeout=15)
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline and len(desktop.opened()) == before:
                time.sleep(0.05)
            handed += len(desktop.opened()) > before
            time.sleep(0.3)
        results.append((what, gap, handed))
    print("\n| the user's two presses | gap | links handed off |\n|---|---:|---:|")
    for what, gap, handed in results:
        print(f"| {what} | {int(gap * 1000)} ms | {handed}/{TRIALS} |")
