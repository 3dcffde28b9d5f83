"""The keys and mouse buttons the window answers itself, and spelling in text fields."""

import time

from conftest import Shell
from desktop_tools import activate, geometry, run, wait_until
from key_cases import RELOAD_KEYS
from lab import Lab
from server import lab_page
from test_context_menu import Menus


def loads_of(store, path):
    return len(store.reports_of("early", path))


def test_f5_and_ctrl_r_reload(service, store, launch):
    lab = Lab(service, store, launch())
    for key in RELOAD_KEYS:
        before = loads_of(store, "/auth")
        activate(lab.win)
        run("xdotool", "key", "--clearmodifiers", key)
        store.wait_for(lambda: loads_of(store, "/auth") > before, what=f"a reload by {key}")


def test_the_mouse_back_and_forward_buttons_and_alt_arrows_move_through_history(service, store, launch):
    lab = Lab(service, store, launch())
    service.html("/watchlist", lab_page(title="Watchlist"))
    lab.point_link_to("/watchlist")
    lab.click()
    second = Lab.__new__(Lab)
    second.__dict__.update(lab.__dict__, path="/watchlist")
    second.wait_alive()
    # Pages may come back from the engine's page cache: their heartbeat says which shows.
    mark = lab.mark()
    run("xdotool", "click", "8")
    lab.wait_alive(since=mark)
    mark = lab.mark()
    activate(lab.win)
    run("xdotool", "key", "--clearmodifiers", "alt+Right")
    second.wait_alive(since=mark)
    mark = lab.mark()
    run("xdotool", "key", "--clearmodifiers", "alt+Left")
    lab.wait_alive(since=mark)


def test_ctrl_q_quits(service, store, launch):
    lab = Lab(service, store, launch())
    activate(lab.win)
    run("xdotool", "key", "--clearmodifiers", "ctrl+q")
    assert lab.shell.wait() == 0


def test_a_misspelt_word_in_a_field_gets_a_suggestion(service, store, desktop):
    shell = Shell(desktop, extra_env={"LANGUAGE": "en_US", "LANG": "en_US.UTF-8", "LC_ALL": ""})
    try:
        check_spelling(Lab(service, store, shell))
    finally:
        shell.stop()


def check_spelling(lab):
    lab.js("document.body.insertAdjacentHTML('beforeend', \"<input id='f' style='position:fixed;left:0;top:0;"
           "width:600px;height:80px;font-size:40px;z-index:10'>\"); document.getElementById('f').focus()")
    activate(lab.win)
    run("xdotool", "type", "--delay", "50", "helo ")
    menus = Menus(lab.shell)
    wx, wy, _, _ = geometry(lab.win)
    deadline = time.monotonic() + 10
    while True:  # the checker marks the word shortly after it is typed
        run("xdotool", "mousemove", str(wx + 30), str(wy + 40))
        time.sleep(0.1)
        count = len(menus.shown())
        run("xdotool", "click", "3")
        wait_until(lambda: len(menus.shown()) > count, what="the field's menu")
        menu = menus.shown()[-1]
        menus.close()
        if "hello" in menu or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    assert "hello" in menu, menu
