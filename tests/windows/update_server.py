"""The service's update files on loopback, for the updater's tests: each manifest request
takes the next queued case, whose signature and installer are then served as that case says.
Every request is recorded, so a test can wait on what the program asked for."""

import http.server
import threading


class Case:
    """What one update check gets. `manifest` and `signature` are bytes; `manifest_mode` is
    "serve", "never-answer" (the request is read, nothing is ever sent) or "no-length" (the
    body without a Content-Length, ended by closing); `installer_mode` is "serve",
    "truncate" (a full Content-Length, half the bytes, then the connection closes) or "hold"
    (half the bytes, then nothing until the server is released)."""

    def __init__(self, name, manifest, signature, installer=b"", manifest_mode="serve", installer_mode="serve"):
        self.name = name
        self.manifest = manifest
        self.signature = signature
        self.installer = installer
        self.manifest_mode = manifest_mode
        self.installer_mode = installer_mode


class UpdateServer:
    def __init__(self, port, manifest_path, installer_path):
        self.manifest_path = manifest_path
        self.installer_path = installer_path
        self.cases = []
        self.current = None
        self.requests = []  # (path, case name)
        self.held_half = threading.Event()  # an installer was half sent and is being held
        self.release = threading.Event()
        self.changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.handle(self)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def queue(self, *cases):
        with self.changed:
            self.cases.extend(cases)

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def wait(self, predicate, context=None, timeout=120):
        """Waits until predicate(requests) holds; the timeout only guards against a hang.
        `context` gives what a failure also shows (the program's lines)."""
        with self.changed:
            if not self.changed.wait_for(lambda: predicate(self.requests), timeout):
                seen = context() if context else ""
                raise AssertionError(f"the server never saw what was awaited: {self.requests}\n{seen}")
            return list(self.requests)

    def handle(self, request):
        path = request.path
        with self.changed:
            if path == self.manifest_path:
                self.current = self.cases.pop(0) if self.cases else None
            case = self.current
            self.requests.append((path, case.name if case else None))
            self.changed.notify_all()
        if case is None:
            return self.send(request, 404, b"no update queued")
        if path == self.manifest_path:
            if case.manifest_mode == "never-answer":
                self.release.wait()
                return
            if case.manifest_mode == "no-length":
                request.send_response(200)
                request.send_header("Connection", "close")
                request.end_headers()
                request.wfile.write(case.manifest)
                request.close_connection = True
                return
            return self.send(request, 200, case.manifest)
        if path == self.manifest_path + ".sig":
            return self.send(request, 200, case.signature)
        if path == self.installer_path:
            return self.send_installer(request, case)
        return self.send(request, 404, b"not here")

    def send_installer(self, request, case):
        body = case.installer
        if case.installer_mode == "serve":
            return self.send(request, 200, body)
        request.send_response(200)
        request.send_header("Content-Length", str(len(body)))
        request.end_headers()
        request.wfile.write(body[: len(body) // 2])
        request.wfile.flush()
        if case.installer_mode == "hold":
            self.held_half.set()
            self.release.wait()
        request.close_connection = True

    @staticmethod
    def send(request, status, body):
        request.send_response(status)
        request.send_header("Content-Length", str(len(body)))
        request.end_headers()
        request.wfile.write(body)
