"""Permissions and notifications: the service's own pages may notify, without a prompt, and
their notifications become the desktop's own (a recording notification server owns the name on
the test's session bus); other origins' frames are denied everything. Saved downloads tell the
user through the same server, and "Show in folder" reaches the file manager."""

import pytest
from gi.repository import GLib

from conftest import EXTERNAL_HOST, PORT
from desktop_tools import active_window, is_minimized, run, server_time, user_times, wait_until
from lab import Lab
from notification_cases import ALERT, SAME_TAG
from notification_server import FileManager, NotificationServer
from permission_cases import FRAME_DENIED
from server import page

EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
FIRST_SCRIPT = "<script>__report({event: 'first-script', permission: Notification.permission});</script>"


@pytest.fixture
def notifications():
    server = NotificationServer()
    yield server
    server.stop()


@pytest.fixture
def file_manager():
    manager = FileManager()
    yield manager
    manager.stop()


@pytest.fixture
def alerts(notifications, service, store, launch):
    service.redirect("/auth", "/alerts")
    return Lab(service, store, launch(), path="/alerts", head=FIRST_SCRIPT)


def report(store, event):
    return store.wait_for(lambda: store.reports_of(event), what=f"the page's {event} report")[0]


def test_the_alert_page_is_granted_notifications_without_a_prompt(alerts, store):
    assert report(store, "first-script")["permission"] == "granted"
    # Asked on a click, as the engine wants, and without one.
    alerts.point_link_to("#", onclick="function (e) { e.preventDefault(); Notification.requestPermission()"
                                      ".then(function (p) { __report({event: 'clicked-ask', result: p}); }); }")
    alerts.click(x=500)
    assert report(store, "clicked-ask")["result"] == "granted"
    alerts.js("Notification.requestPermission().then(function (p) { __report({event: 'asked', result: p}); });"
              "navigator.permissions.query({name: 'notifications'})"
              ".then(function (s) { __report({event: 'queried', state: s.state}); })")
    assert report(store, "asked")["result"] == "granted"
    assert report(store, "queried")["state"] == "granted"
    assert "[tesk] denied" not in alerts.shell.stderr()


def test_a_notification_reaches_the_desktop_and_its_click_brings_the_window_back(alerts, notifications, store):
    title, body, tag = ALERT
    alerts.js(f"window.n = new Notification({title!r}, {{body: {body!r}, tag: {tag!r}}});"
              "n.onclick = function () { __report({event: 'clicked'}); }")
    (shown,) = notifications.notified(1)
    assert (shown["app_name"], shown["summary"]) == ("Tesk", title)
    assert shown["body"] == "Crossed &lt;b&gt;200&lt;/b&gt; &amp; more"  # the server reads markup
    assert shown["actions"][0] == "default"
    width, height, stride, alpha, bits, channels, pixels = shown["hints"]["image-data"]
    assert (width, height, stride, alpha, bits, channels, len(pixels)) == (32, 32, 128, True, 8, 4, 32 * 32 * 4)
    assert shown["hints"]["desktop-entry"] == "com.halvane.desktop"

    run("xdotool", "windowminimize", "--sync", alerts.win)
    wait_until(lambda: is_minimized(alerts.win), what="minimizing")
    notifications.invoke(shown["id"])
    report(store, "clicked")
    wait_until(lambda: not is_minimized(alerts.win), what="the window to come back")
    wait_until(lambda: active_window() == alerts.win, what="the window to take focus")


def test_a_click_brings_the_window_forward_with_the_servers_activation_token(alerts, notifications, store):
    alerts.js("window.n = new Notification('AAPL up 5%'); n.onclick = function () { __report({event: 'clicked'}); }")
    (shown,) = notifications.notified(1)
    # Another notification's token is not this one's.
    alerts.js("new Notification('other')")
    (_, other) = notifications.notified(2)
    run("xdotool", "windowminimize", "--sync", alerts.win)
    wait_until(lambda: is_minimized(alerts.win), what="minimizing")
    t = server_time()
    notifications.emit("ActivationToken", GLib.Variant("(us)", (other["id"], "tesk-e2e-other_TIME1")))
    notifications.invoke(shown["id"], token=f"tesk-e2e-notice_TIME{t}")
    report(store, "clicked")
    wait_until(lambda: not is_minimized(alerts.win), what="the window to come back")
    wait_until(lambda: active_window() == alerts.win, what="the window to take focus")
    assert user_times(alerts.win) == {t}


def test_close_and_a_replaced_tag_close_the_desktop_notification(alerts, notifications, store):
    (first, _, tag), (second, _, _) = SAME_TAG
    alerts.js(f"window.a = new Notification({first!r}, {{tag: {tag!r}}})")
    notifications.notified(1)
    alerts.js(f"window.b = new Notification({second!r}, {{tag: {tag!r}}})")
    notifications.notified(2)
    assert notifications.wait_calls("CloseNotification", 1) == [(1,)]
    alerts.js("b.close()")
    assert notifications.wait_calls("CloseNotification", 2) == [(1,), (2,)]


def test_other_origins_frames_are_denied_and_nothing_reaches_the_server(alerts, external, notifications, store):
    external.html("/widget", page(title="Widget", head="""<script>
      function done(what, result) { __report({event: 'frame-' + what, result: result}); }
      Notification.requestPermission().then(function (p) {
        done('notifications', p);
        try { new Notification('from the frame'); } catch (e) {}
      });
      navigator.geolocation.getCurrentPosition(function () { done('geolocation', 'granted'); },
        function (e) { done('geolocation', e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code); });
      navigator.mediaDevices.getUserMedia({video: true}).then(function () { done('camera', 'granted'); },
        function (e) { done('camera', e.name === 'NotAllowedError' ? 'denied' : e.name); });
    </script>"""))
    alerts.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}/widget' "
              "allow='geolocation; camera; microphone'></iframe>\")")
    for what in FRAME_DENIED:
        result = report(store, f"frame-{what}")["result"]
        # A machine without a camera (this one) is refused by the engine before anyone is asked.
        refused = ("OverconstrainedError", "NotFoundError") if what == "camera" else ()
        assert result == "denied" or result in refused, what
    # The barrier: the top page's own notification comes after anything the frame sent.
    alerts.js("new Notification('barrier')")
    (shown,) = notifications.notified(1)
    assert shown["summary"] == "barrier"
    assert len(notifications.of("Notify")) == 1
    stderr = alerts.shell.stderr()
    assert f"[tesk] denied geolocation to {alerts.service.origin}" in stderr
    assert stderr.count("[tesk] denied notifications") <= 1


def test_a_notification_of_a_page_since_left_still_brings_the_window_back(alerts, notifications, service, store):
    alerts.js("new Notification('TSLA down 3%')")
    (shown,) = notifications.notified(1)
    service.html("/dashboard", page(title="Dashboard"))
    alerts.js("location.href = '/dashboard'")
    store.wait_for(lambda: store.reports_of("load", "/dashboard"), what="the dashboard")
    run("xdotool", "windowminimize", "--sync", alerts.win)
    wait_until(lambda: is_minimized(alerts.win), what="minimizing")
    notifications.invoke(shown["id"])
    wait_until(lambda: not is_minimized(alerts.win), what="the window to come back")
    wait_until(lambda: active_window() == alerts.win, what="the window to take focus")


def attachment(name, body):
    return (200, {"Content-Type": "text/plain", "Content-Disposition": f'attachment; filename="{name}"'}, body)


def download_into(folder, desktop, service, store, launch):
    """Clicks for report.csv in an in-app page, the download folder named `folder`."""
    (desktop.config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="$HOME/{folder}"\n')
    service.routes["/tools/export"] = attachment("report.csv", b"a,b\n")
    lab = Lab(service, store, launch())
    lab.point_link_to("/tools/export")
    lab.click(x=500)
    return lab


def test_a_saved_download_notifies_once_and_shows_in_the_file_manager(notifications, file_manager, desktop,
                                                                     service, store, launch):
    downloads = desktop.home / "Dl"
    downloads.mkdir()
    lab = download_into("Dl", desktop, service, store, launch)
    (shown,) = notifications.notified(1)
    assert shown["summary"] == "Saved report.csv"
    assert shown["actions"] == ["open", "Open", "show", "Show in folder"]
    assert f"[tesk] saved a download to {downloads}/report.csv" in lab.shell.stderr()
    notifications.invoke(shown["id"], "show")
    (items,) = file_manager.wait_calls("ShowItems", 1)
    assert items[0] == [(downloads / "report.csv").as_uri()]
    assert len(notifications.of("Notify")) == 1


def test_a_download_that_cannot_be_saved_says_why(notifications, desktop, service, store, launch):
    (desktop.home / "Dl").write_text("a file where the folder should be\n")
    lab = download_into("Dl", desktop, service, store, launch)
    (shown,) = notifications.notified(1)
    assert shown["summary"] == "Could not save report.csv"
    assert shown["body"].startswith(f"cannot create the folder {desktop.home}/Dl")
    assert shown["actions"] == []
    assert "[tesk] could not save a download: cannot create the folder" in lab.shell.stderr()
