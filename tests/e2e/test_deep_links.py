"""tesk links: a cold start with a link, second launches handing theirs to the running copy,
the single running copy under load, and a running copy that does not answer."""

import contextlib
import os
import signal
import subprocess
import time
from pathlib import Path
from urllib.parse import parse_qsl

import pytest

from barrier import page_barrier
from conftest import PORT, SHELL, Shell, shell_windows
from desktop_tools import (active_window, activate, close_with_keyboard, is_minimized, run, server_time,
                           user_times, wait_until)
from server import page

SERVICE = f"http://127.0.0.1:{PORT}"
NO_DISPLAY = {"DISPLAY": ":999"}
DIAGNOSTIC = "[tesk] ignoring deep link with no usable destination: {}\n"


def paths(store, prefix):
    """Paths of the page requests the service saw that start with `prefix`, in arrival order."""
    with store.cond:
        return [r[2] for r in store.requests if r[0] == f"127.0.0.1:{PORT}" and r[2].startswith(prefix)]


def second_launch(desktop, *args, timeout=30, env=None):
    """Runs a second copy without a display and returns (exit status, standard error)."""
    env = {**desktop.env(), **NO_DISPLAY, **(env or {})}
    done = subprocess.run([SHELL, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)
    return done.returncode, done.stderr


@pytest.fixture
def running(service, store, launch):
    """A running copy showing its start page, and another window in front of it."""
    shell = launch()
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "another window"])
    wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--class", "xmessage", check=False).split(),
               what="another window")
    other_win = run("xdotool", "search", "--onlyvisible", "--class", "xmessage").split()[0]
    activate(other_win)
    yield shell, win
    other.kill()


def test_a_cold_start_with_a_link_lands_on_its_destination(service, store, launch):
    service.html("/watchlist", page(title="Watchlist"))
    shell = launch("tesk://open?path=/watchlist%3Ftab%3D2")
    win = shell.window()
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), what="the link's destination")
    assert paths(store, "/watchlist") == ["/watchlist?tab=2"]
    assert store.reports_of("early", "/auth") == []  # the routed link replaced the start page
    wait_until(lambda: active_window() == win, what="the window to take focus")
    assert shell.stderr() == ""


@pytest.mark.parametrize("args", [
    ("tesk://open?path=/watchlist", "--extra"),
    ("not a url",),
    ("https://example.com/watchlist",),
])
def test_a_cold_start_without_a_sole_link_shows_the_start_page_silently(service, store, launch, desktop, args):
    shell = launch(*args)
    shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/auth"
    assert paths(store, "/watchlist") == []
    assert shell.stderr() == ""


def test_a_cold_start_with_an_unknown_host_reports_it_once(service, store, launch, desktop):
    shell = launch("TESK://Elsewhere?path=/watchlist")
    shell.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the start page")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/auth"
    assert shell.stderr() == DIAGNOSTIC.format("tesk://Elsewhere?path=/watchlist")


def test_a_second_launch_routes_its_link_in_the_running_copy(running, service, store, desktop):
    shell, win = running
    service.html("/watchlist", page(title="Watchlist"))
    status, err = second_launch(desktop, "tesk://open?path=/watchlist")
    assert (status, err) == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), what="the routed link")
    wait_until(lambda: active_window() == win, what="the window to come to the front")
    assert paths(store, "/watchlist") == ["/watchlist"]
    assert len(shell_windows()) == 1
    assert shell.stderr() == ""


# What a launching program leaves in the environment; {t} stands for the X server's time at the
# launch. The xdg-activation name comes first: the other token's time must not be used.
LAUNCH_TOKENS = [
    {"DESKTOP_STARTUP_ID": "tesk-e2e-gtk-launch_TIME{t}"},
    {"XDG_ACTIVATION_TOKEN": "tesk-e2e-xdg_TIME{t}", "DESKTOP_STARTUP_ID": "tesk-e2e-other_TIME1"},
]


@pytest.mark.parametrize("given", LAUNCH_TOKENS)
def test_a_second_launch_brings_the_window_forward_with_the_launching_programs_token(running, service, store, desktop,
                                                                                    given):
    """On X11 the token is a startup-notification id: the window takes the time in it as the
    user's last action, which the window manager weighs against the other window's. On Wayland
    the same call hands the token to the compositor."""
    shell, win = running
    service.html("/watchlist", page(title="Watchlist"))
    t = server_time()
    env = {name: value.format(t=t) for name, value in given.items()}
    assert second_launch(desktop, "tesk://open?path=/watchlist", env=env) == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), what="the routed link")
    wait_until(lambda: active_window() == win, what="the window to come to the front")
    assert user_times(win) == {t}
    assert shell.stderr() == ""


def test_a_cold_start_uses_its_token_and_passes_it_to_no_other_program(service, store, desktop):
    """A cold start launched with a token presents its first window with it, and unsets both
    variables: the programs it starts later (here the default handler) do not inherit a token
    that was never meant for them."""
    recorder = desktop.root / "record-url"
    recorder.write_text(f"#!/bin/sh\nprintf '%s %s %s\\n' \"$1\" \"${{XDG_ACTIVATION_TOKEN-unset}}\" "
                        f"\"${{DESKTOP_STARTUP_ID-unset}}\" >> '{desktop.record}'\n")
    t = server_time()
    token = f"tesk-e2e-cold_TIME{t}"
    shell = Shell(desktop, ["tesk://open?path=/pricing"], extra_env={"XDG_ACTIVATION_TOKEN": token,
                                                                     "DESKTOP_STARTUP_ID": "tesk-e2e-other_TIME1"})
    try:
        win = shell.window()
        assert desktop.wait_opened(1) == [f"{SERVICE}/pricing unset unset"]
        wait_until(lambda: user_times(win) == {t}, what="the window to take the token's time")
        wait_until(lambda: active_window() == win, what="the window to take focus")
        assert shell.stderr() == ""
    finally:
        shell.stop()


@pytest.mark.parametrize("args", [(), ("tesk://open?path=/watchlist", "--extra")])
def test_a_second_launch_without_a_sole_link_restores_and_focuses(running, store, desktop, args):
    shell, win = running
    run("xdotool", "windowminimize", "--sync", win)
    wait_until(lambda: is_minimized(win), what="minimizing")
    assert second_launch(desktop, *args) == (0, "")
    wait_until(lambda: not is_minimized(win), what="the window to come back")
    wait_until(lambda: active_window() == win, what="the window to take focus")
    assert paths(store, "/watchlist") == []
    assert shell.stderr() == ""


def test_an_unknown_host_is_reported_once_and_surfaces_the_window(running, store, desktop):
    shell, win = running
    assert second_launch(desktop, "tesk://nowhere?path=/watchlist") == (0, "")
    wait_until(lambda: active_window() == win, what="the window to come to the front")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/auth"
    assert shell.stderr() == DIAGNOSTIC.format("tesk://nowhere?path=/watchlist")
    assert paths(store, "/watchlist") == []


def test_a_service_page_outside_the_app_goes_to_the_default_handler(running, store, desktop):
    shell, win = running
    mark = len(store.reports)
    assert second_launch(desktop, "tesk://open?path=/pricing%3Fplan%3Dpro") == (0, "")
    assert desktop.wait_opened(1) == [f"{SERVICE}/pricing?plan=pro"]
    wait_until(lambda: active_window() == win, what="the window to come to the front")
    assert page_barrier(store, desktop)["href"] == f"{SERVICE}/auth"
    assert desktop.opened() == [f"{SERVICE}/pricing?plan=pro"]
    assert [r for r in store.reports[mark:] if r["event"] == "early"] == []
    assert shell.proc.poll() is None and len(shell_windows()) == 1


def test_a_callback_link_forwards_exactly_the_qualifying_pairs_in_order(running, service, store, desktop):
    service.html("/auth/callback", page(title="Callback"))
    link = ("tesk://auth-callback?state=s1&error=access_denied&code=ab~1&Code=x&code=a+b"
            "&error_description=Try+again%2C+please&error_code=E%0A#code=frag")
    assert second_launch(desktop, link) == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/auth/callback"), what="the callback page")
    [request] = paths(store, "/auth/callback")
    # The engine's network stack writes the escaped "~" (%7E) back as "~"; the pairs are compared.
    path, query = request.split("?", 1)
    assert path == "/auth/callback"
    assert parse_qsl(query, keep_blank_values=True) == [
        ("error", "access_denied"), ("code", "ab~1"), ("error_description", "Try again, please")]


# A page that reports every change of its fragment. Links that differ only in the fragment are
# same-document navigations: each one reaches the page even when the next follows at once,
# where a full load would be cancelled by the next before its request left the engine.
HASH_PAGE = page(title="News", head="<script>addEventListener('hashchange', function (e) {"
                 "__report({event: 'hash', hash: new URL(e.newURL).hash.slice(1)}); });</script>")


def on_news_page(service, store, desktop):
    service.html("/news", HASH_PAGE)
    assert second_launch(desktop, "tesk://open?path=/news") == (0, "")
    store.wait_for(lambda: store.reports_of("load", "/news"), what="the news page")


def hashes(store):
    """Fragments the page went through, in the order the page saw them."""
    return [r["hash"] for r in sorted(store.reports_of("hash"), key=lambda r: r["seq"])]


def test_a_hundred_second_launches_are_each_routed_once_in_order(running, service, store, desktop):
    on_news_page(service, store, desktop)
    marks = [str(i) for i in range(100)]
    for mark in marks:
        assert second_launch(desktop, f"tesk://open?path=/news%23{mark}") == (0, "")
    store.wait_for(lambda: len(hashes(store)) >= len(marks), what="every routed link")
    assert page_barrier(store, desktop)["hash"] == f"#{marks[-1]}"
    assert hashes(store) == marks
    assert len(store.reports_of("early", "/news")) == 1 and len(shell_windows()) == 1


def test_ten_launches_at_once_are_each_routed_once_by_the_one_running_copy(running, service, store, desktop):
    shell, _ = running
    on_news_page(service, store, desktop)
    env = {**desktop.env(), **NO_DISPLAY}
    marks = [str(i) for i in range(10)]
    procs = [subprocess.Popen([SHELL, f"tesk://open?path=/news%23{m}"], env=env, stderr=subprocess.PIPE, text=True)
             for m in marks]
    results = [(p.wait(timeout=60), p.stderr.read()) for p in procs]
    assert results == [(0, "")] * len(marks)
    store.wait_for(lambda: len(hashes(store)) >= len(marks), what="every routed link")
    page_barrier(store, desktop)
    assert sorted(hashes(store), key=int) == marks
    assert len(shell_windows()) == 1 and shell.proc.poll() is None


def test_two_cold_starts_racing_leave_one_running_copy(service, store, desktop):
    for name in ("a", "b"):
        service.html(f"/news/{name}", page(title=name))
    shells = [Shell(desktop, [f"tesk://open?path=/news/{name}"]) for name in ("a", "b")]
    try:
        wait_until(lambda: any(s.proc.poll() is not None for s in shells), timeout=30,
                   what="one of the two to hand off")
        ended = [s for s in shells if s.proc.poll() is not None]
        assert len(ended) == 1 and ended[0].proc.returncode == 0 and ended[0].stderr() == ""
        primary = next(s for s in shells if s is not ended[0])
        # The hand-off was handled after the running copy's own link: the window ends there.
        last = "/news/" + ("a" if ended[0] is shells[0] else "b")
        store.wait_for(lambda: store.reports_of("load", last), what="the handed-off link")
        win = primary.window()
        assert primary.proc.poll() is None and len(shell_windows()) == 1
        close_with_keyboard(win)
        assert primary.wait(timeout=15) == 0
    finally:
        for s in shells:
            s.stop()


def test_a_stopped_running_copy_does_not_hold_a_launch(running, store, desktop):
    shell, win = running
    os.kill(shell.proc.pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        status, err = second_launch(desktop, "tesk://open?path=/watchlist", timeout=60)
        waited = time.monotonic() - started
    finally:
        os.kill(shell.proc.pid, signal.SIGCONT)
    assert (status, err) == (101, "failed to start the Tesk desktop shell: "
                                  "the running copy did not answer within 5 seconds\n")
    assert waited >= 5
    # Once resumed, the running copy serves launches again.
    assert second_launch(desktop, "tesk://open?path=/news/after") == (0, "")
    store.wait_for(lambda: paths(store, "/news/after"), what="the next link")


@contextlib.contextmanager
def held_at_the_hand_off(shell, desktop):
    """Attaches a debugger that stops the running copy where it reads a hand-off, after it
    answered the registration; the file `held` appears once it stopped there. Released on exit."""
    gdb = subprocess.Popen(
        ["gdb", "-batch", "-nx", "-p", str(shell.proc.pid),
         "-ex", "break g_application_command_line_get_arguments", "-ex", "shell touch attached",
         "-ex", "continue",
         "-ex", "shell touch held", "-ex", "shell while [ ! -e release ]; do sleep 0.1; done",
         "-ex", "detach"],
        cwd=desktop.root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: (desktop.root / "attached").exists(), timeout=60, what="the debugger")
        yield desktop.root / "held"
    finally:
        (desktop.root / "release").touch()
        gdb.wait(timeout=60)


def test_a_running_copy_held_in_a_debugger_gets_the_hand_off_when_released(running, store, desktop):
    shell, _ = running
    with held_at_the_hand_off(shell, desktop) as held:
        status, err = second_launch(desktop, "tesk://open?path=/watchlist", timeout=90)
        assert held.exists()
        assert (status, err) == (101, "failed to start the Tesk desktop shell: "
                                      "the running copy did not answer within 5 seconds\n")
    # The hand-off waited in the running copy's queue and is handled once it runs again.
    store.wait_for(lambda: paths(store, "/watchlist"), what="the held link")
    assert shell.proc.poll() is None


def test_a_second_launch_hands_off_without_loading_the_toolkit(running, store, desktop):
    shell, _ = running
    env = {**desktop.env(), **NO_DISPLAY}
    with held_at_the_hand_off(shell, desktop) as held:
        second = subprocess.Popen([SHELL, "tesk://open?path=/watchlist"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        # The running copy is reading this launch's command line: the launch has done all it
        # does before it exits.
        wait_until(held.exists, timeout=60, what="the hand-off in the running copy")
        mapped = {line.split()[-1] for line in Path(f"/proc/{second.pid}/maps").read_text().splitlines()
                  if ".so" in line}
    second.wait(timeout=60)
    store.wait_for(lambda: paths(store, "/watchlist"), what="the held link")
    assert any("/libgio-2.0.so" in path for path in mapped), mapped
    assert [path for path in mapped if any(name in path for name in ("libgtk", "libwebkit", "-shell.so"))] == []


def test_a_copy_that_died_leaves_nothing_that_blocks_the_next_launch(service, store, launch):
    first = launch()
    first.window()
    store.wait_for(lambda: store.reports_of("load", "/auth"), what="the first copy")
    os.killpg(first.proc.pid, signal.SIGKILL)
    first.proc.wait(timeout=15)
    wait_until(lambda: not shell_windows(), what="the window to go")
    service.html("/watchlist", page(title="Watchlist"))
    second = launch("tesk://open?path=/watchlist")
    second.window()
    store.wait_for(lambda: store.reports_of("load", "/watchlist"), what="the new copy's link")
