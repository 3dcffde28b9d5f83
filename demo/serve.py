#!/usr/bin/python3
"""A stand-in for the web service on loopback, and the loopback build of the shell against it.

    serve.py BUILD_DIR [ARGS...]

Serves demo/site/ on 127.0.0.1 at the port the build's tesk-desktop-e2e was made for, runs
that program with ARGS, and stops serving when it exits. The port is fixed at build time, so
when something else holds it the build is reconfigured for a free port and the program
rebuilt. URL paths map to site/<path>.html; .csv files are served as attachments.
"""

import errno
import re
import signal
import socket
import subprocess
import sys
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

SITE = Path(__file__).resolve().parent / "site"
HOST = "127.0.0.1"
PROGRAM = "tesk-desktop-e2e"
APP_ID = "com.halvane.desktop"


class DemoHandler(SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(SITE), **kwargs)

    def log_request(self, code="-", size="-"):
        sys.stderr.write(f"[demo] {self.command} {self.path} {int(code)}\n")

    def log_message(self, format, *args):
        pass

    def translate_path(self, path):
        # Extensionless page paths, as the service has them: /news and /news/ are site/news.html.
        local = Path(super().translate_path(path))
        page = Path(str(local).rstrip("/") + ".html")
        return str(page if not local.is_file() and page.is_file() else local)

    def end_headers(self):
        if self.path.split("?")[0].endswith(".csv"):
            name = Path(self.path.split("?")[0]).name
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404)


def already_running():
    """Another copy owns the application id on the session bus: a new launch would only hand
    over to it and exit."""
    from gi.repository import Gio, GLib  # only here, so the site check runs without PyGObject

    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", (APP_ID,)), GLib.VariantType("(b)"),
                              Gio.DBusCallFlags.NONE, -1, None)
    except GLib.Error:
        return False  # no session bus: every launch starts a copy of its own
    return reply.unpack()[0]


def configured_port(build):
    cache = (build / "CMakeCache.txt").read_text()
    return int(re.search(r"^TESK_E2E_PORT:\w+=(\d+)$", cache, re.M).group(1))


def serve(port):
    """The server bound to the port, or None when something else holds it."""
    try:
        return ThreadingHTTPServer((HOST, port), DemoHandler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            return None
        raise


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def rebuild_for(build, port):
    print(f"[demo] port {configured_port(build)} is taken: building {PROGRAM} for port {port}", flush=True)
    subprocess.run(["cmake", "-S", str(SITE.parents[1]), "-B", str(build), f"-DTESK_E2E_PORT={port}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", PROGRAM, "-j", "2"], check=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[1]).resolve()
    if already_running():
        print("[demo] Tesk is already running in this session; close it first, since a second "
              "copy only hands over to the running one.", file=sys.stderr)
        return 1
    server = serve(configured_port(build))
    while server is None:
        port = free_port()
        rebuild_for(build, port)
        server = serve(port)

    # A plain kill ends the shell too: run() kills its child on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"[demo] serving {SITE} on http://{HOST}:{port}/ until the window closes", flush=True)
    try:
        shell = subprocess.run([str(build / "src" / PROGRAM), *sys.argv[2:]], check=False)
    except KeyboardInterrupt:
        return 130
    finally:
        server.shutdown()
        server.server_close()
    return shell.returncode


if __name__ == "__main__":
    sys.exit(main())
