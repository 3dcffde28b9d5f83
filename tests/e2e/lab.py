"""Driving a lab page inside the shell: run scripts in it, click it, and tell whether the
window is still showing it."""

import itertools

from desktop_tools import click, geometry, run
from server import lab_page

_ids = itertools.count(1)


class Lab:
    def __init__(self, service, store, shell, path="/auth", head=""):
        self.service = service
        self.store = store
        self.shell = shell
        self.path = path
        service.html(path, lab_page(head=head))
        self.win = shell.window()
        self.wait_alive()

    def js(self, code):
        """Runs a script in the lab page and waits until it has run.

        A navigation the page starts stops its pending requests, so a command the server
        handed to a poll in flight at that moment can be lost on its way to the page. Such a
        command is handed out again; the page runs each command once whatever the copies."""
        ident = next(_ids)
        command = (f"if (!(window.__ran = window.__ran || {{}})[{ident}]) {{ window.__ran[{ident}] = true;\n"
                   f"{code};\n__report({{event: 'ack', id: {ident}}}); }}")
        acked = lambda: [r for r in self.store.reports_of("ack") if r.get("id") == ident]
        for attempt in range(3):
            with self.store.cond:
                if attempt == 0 or not any(c == command for c in self.service.commands):
                    self.service.commands.append(command)
            try:
                self.store.wait_for(acked, timeout=5.0, what=f"the lab page to run: {code}")
                return
            except AssertionError:
                if attempt == 2:
                    raise

    def point_link_to(self, href, target=None, onclick=None):
        code = f"var a = document.getElementById('go'); a.href = {href!r}; a.onclick = {onclick or 'null'};"
        code += f"a.target = {target!r};" if target else "a.removeAttribute('target');"
        self.js(code)

    def click(self, x=700, y=450, modifiers=()):
        click(self.win, x, y, modifiers)

    def reports_since(self, mark):
        with self.store.cond:
            return list(self.store.reports[mark:])

    def mark(self):
        with self.store.cond:
            return len(self.store.reports)

    def wait_alive(self, since=0):
        """The window shows the lab page: its heartbeat arrives after `since`."""
        self.store.wait_for(lambda: [r for r in self.store.reports[since:]
                                     if r["event"] == "alive" and r["path"] == self.path],
                            what=f"the lab page {self.path} to be showing")

    def barrier(self):
        """Moves the pointer into the page's bottom rows and waits for the barrier the page runs
        on that move (see LAB_SCRIPT): input reaches the page in order, so every click, key or
        script before it has been handled, and the shell has decided what they set off. Then
        waits for the default handler, which the shell started before deciding on, to finish."""
        n = next(_ids)
        wx, wy, width, height = geometry(self.win)
        x, y = 100 + n % 600, height - 10 - n % 20  # a new spot each time: a move, not a stay
        mark = self.mark()
        run("xdotool", "mousemove", str(wx + x), str(wy + y))
        self.store.wait_for(lambda: [r for r in self.reports_since(mark) if r["event"] == "barrier"
                                     and ((r.get("x"), r.get("y")) == (x, y) or r.get("screen") == [wx + x, wy + y])],
                            what=f"the barrier in the lab page {self.path} (did the window leave it?)")
        self.shell.desktop.wait_handlers_done()

    def stays(self, mark):
        """Nothing else loaded in the window since `mark`, and the lab page still beats."""
        self.barrier()
        loaded = [r for r in self.reports_since(mark) if r["event"] == "early" and r["host"].startswith("127.0.0.1")]
        assert loaded == [], f"the window loaded {loaded}"
        self.wait_alive(since=self.mark())
        return True
