#!/usr/bin/python3
"""Checks what `make demo` serves: from the start page on, every link, form and resource of
the site that the pages name answers 200 through serve.py's handler, every file of the site
is reached that way, and .csv files come as attachments."""

import sys
import threading
import urllib.request
from html.parser import HTMLParser
from http.server import ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urljoin, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))
import serve  # noqa: E402


class References(HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        self.found += [value for name, value in attrs if name in ("href", "src", "action") and value]


served = set()  # files of the site the handler answered with


class Recording(serve.DemoHandler):
    def translate_path(self, path):
        local = super().translate_path(path)
        served.add(Path(local).resolve())
        return local

    def log_request(self, code="-", size="-"):
        pass


def main():
    server = ThreadingHTTPServer((serve.HOST, 0), Recording)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://{serve.HOST}:{server.server_address[1]}"
    errors, todo, seen = [], ["/auth"], set()
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        try:
            with urllib.request.urlopen(origin + path, timeout=10) as response:
                body, headers = response.read(), response.headers
        except OSError as e:
            errors.append(f"{path}: {e}")
            continue
        if path.endswith(".csv") and not headers.get("Content-Disposition", "").startswith("attachment"):
            errors.append(f"{path} is not served as an attachment")
        if headers.get_content_type() == "text/html":
            refs = References()
            refs.feed(body.decode("utf-8"))
            for ref in refs.found:
                url = urlsplit(urljoin(origin + path, ref))
                if f"{url.scheme}://{url.netloc}" == origin:
                    todo.append(url.path)
    server.shutdown()

    unreached = sorted(str(f.relative_to(serve.SITE)) for f in serve.SITE.rglob("*")
                       if f.is_file() and f.resolve() not in served)
    if unreached:
        errors.append(f"no page leads to {unreached}")
    for e in errors:
        print(f"check-site: {e}", file=sys.stderr)
    if errors:
        return 1
    print(f"demo site OK: {len(seen)} paths")
    return 0


if __name__ == "__main__":
    sys.exit(main())
