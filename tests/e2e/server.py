"""A stand-in for the web service on loopback. Tests register pages; pages report what they
observed back with POST /__report, and the server records every request it receives."""

import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Reports every page sends, observed from inside the web view.
REPORT_SCRIPT = """
<script>
(function () {
  var sent = 0;
  function report(o) {
    o.page = location.href; o.path = location.pathname; o.seq = ++sent; o.t = performance.now();
    fetch('/__report', {method: 'POST', body: JSON.stringify(o), keepalive: true}).catch(function () {});
  }
  window.__report = report;
  report({event: 'early', marker: window.__TESK_DESKTOP__ === true,
          attr: document.documentElement.hasAttribute('data-tesk-desktop')});
  document.addEventListener('readystatechange', function () {
    report({event: 'readystate', state: document.readyState,
            attr: document.documentElement.hasAttribute('data-tesk-desktop')});
  });
  window.addEventListener('focus', function (e) {
    if (e.target === window) report({event: 'focus', trusted: e.isTrusted});
  });
  document.addEventListener('visibilitychange', function (e) {
    report({event: 'visibilitychange', trusted: e.isTrusted, state: document.visibilityState});
  });
  window.addEventListener('load', function () { report({event: 'load'}); });
})();
</script>
"""


# The barrier: once everything the page had queued has run (a zero timeout comes after the
# timers already set, such as a scheduled navigation), a call through the page bridge makes the
# shell handle whatever the page sent it before; only when the answer is back does the page
# report. Reports go to the service's origin by URL, so that any page (the offline page
# included) can send them. Defines __barrier(fields, origin).
BARRIER_FUNCTION = """
window.__barrier = function (fields, origin) {
  var done = function () {
    setTimeout(function () {
      var o = {event: 'barrier', href: location.href, hash: location.hash};
      for (var k in fields) o[k] = fields[k];
      (function send() {  // again until it arrives: the network process may be starting over
        fetch(origin + '/__report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(o)})
          .catch(function () { setTimeout(send, 100); });
      })();
    }, 0);
  };
  setTimeout(function () {
    try { window.__TESK_BRIDGE__.invoke('app:name').then(done, done); } catch (e) { done(); }
  }, 0);
};
"""

# A page the test drives: one link covering the whole viewport (so a click anywhere follows
# it), a heartbeat, and scripts fetched from the server and run in order. A pointer move into
# the bottom rows runs the barrier: input events reach the page in the order they happened, so
# the barrier comes after whatever a click or key before it set off.
LAB_SCRIPT = """
<script>
setInterval(function () { __report({event: 'alive'}); }, 250);
""" + BARRIER_FUNCTION + """
addEventListener('mousemove', function (e) {
  if (e.clientY >= innerHeight - 40) __barrier({x: e.clientX, y: e.clientY, screen: [e.screenX, e.screenY]}, location.origin);
}, true);
(function poll() {
  fetch('/__command').then(function (r) { return r.text(); }).then(function (code) {
    if (code) (0, eval)(code);
    setTimeout(poll, code ? 0 : 100);
  }).catch(function () { setTimeout(poll, 100); });
})();
</script>
"""

LAB_BODY = ("<a id='go' href='#' style='position:fixed;top:0;left:0;right:0;bottom:0;display:block;"
            "color:#fff'>lab</a>")


def lab_page(title="Lab", head=""):
    return page(body=LAB_BODY, title=title, head=head + LAB_SCRIPT)


def page(body="", title="Test page", head=""):
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"{REPORT_SCRIPT}{head}</head><body style='background:#223344;color:#fff'>"
            f"<h1>{title}</h1>{body}</body></html>")


class Store:
    """What all servers saw: requests and reports, with a way to wait for them."""

    def __init__(self):
        self.cond = threading.Condition()
        self.requests = []  # (host:port, method, path)
        self.reports = []

    def add_request(self, entry):
        with self.cond:
            self.requests.append(entry)
            self.cond.notify_all()

    def add_report(self, report):
        with self.cond:
            self.reports.append(report)
            self.cond.notify_all()

    def wait_for(self, predicate, timeout=15.0, what="condition"):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                result = predicate()
                if result:
                    return result
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}; reports={self.reports[-15:]} "
                                         f"requests={self.requests[-15:]}")
                self.cond.wait(left)

    def reports_of(self, event, path=None):
        with self.cond:
            return [r for r in self.reports
                    if r.get("event") == event and (path is None or r.get("path") == path)]

    def clear(self):
        with self.cond:
            self.requests.clear()
            self.reports.clear()


class Server:
    """One HTTP server on a loopback address. routes: path -> (status, headers, body) or a callable
    that returns one, or None to end the connection without an answer."""

    def __init__(self, store, host, port):
        self.store = store
        self.host = host
        self.port = port
        self.routes = {}
        self.commands = []  # scripts for lab pages to run, oldest first
        self.connections = set()  # open client connections, so that going down ends them too
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with server.store.cond:
                    server.connections.add(self.connection)

            def finish(self):
                with server.store.cond:
                    server.connections.discard(self.connection)
                super().finish()

            def _handle(self, method):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path
                if path == "/__report":
                    try:
                        report = json.loads(body or b"{}")
                    except ValueError:
                        report = {"event": "bad-report"}
                    report["host"] = f"{server.host}:{server.port}"
                    server.store.add_report(report)
                    return self._send(204, {}, b"")
                if path == "/__command":
                    with server.store.cond:
                        script = server.commands.pop(0) if server.commands else ""
                    return self._send(200, {"Content-Type": "text/javascript"}, script.encode())
                server.store.add_request((f"{server.host}:{server.port}", method, path, dict(self.headers)))
                route = server.routes.get(path.split("?", 1)[0]) or server.routes.get(path)
                if route is None:
                    return self._send(404, {"Content-Type": "text/plain"}, b"not found")
                if callable(route):
                    route = route(self, method, body)
                if route is None:  # the server ends the connection without an answer
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                status, headers, content = route
                if isinstance(content, str):
                    content = content.encode()
                self._send(status, headers, content)

            def _send(self, status, headers, content):
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(content)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(content)

            def do_GET(self):
                self._handle("GET")

            def do_POST(self):
                self._handle("POST")

        self._handler = Handler
        self.up()

    def up(self):
        """Listens (again): connections are accepted from now on."""
        self.httpd = ThreadingHTTPServer((self.host, self.port), self._handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def down(self):
        """Stops listening and ends open connections: every connection attempt is refused."""
        self.httpd.shutdown()
        self.httpd.server_close()
        with self.store.cond:
            connections = list(self.connections)
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    @property
    def origin(self):
        return f"http://{self.host}:{self.port}"

    def html(self, path, content, status=200, headers=None):
        self.routes[path] = (status, {"Content-Type": "text/html; charset=utf-8", **(headers or {})}, content)

    def redirect(self, path, location, status=302):
        self.routes[path] = (status, {"Location": location}, b"")

    def close(self):
        self.down()
