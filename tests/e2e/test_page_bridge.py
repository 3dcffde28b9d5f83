"""The page bridge on the real engine: the web service's pages are refused every command, frames
get no bridge, and the shell's own offline page, in the main window, may read the application's
name and version. Pages report what they saw to the test server."""

import json
import os
import time

import pytest

from barrier import evaluate
from cases import SERVICE_PAGE_CALLS, acl_refusal
from conftest import EXTERNAL_HOST, PORT
from lab import Lab
from server import page

SERVICE = f"http://127.0.0.1:{PORT}"
EXTERNAL = f"http://{EXTERNAL_HOST}:{PORT}"
OFFLINE = "tesk-local://tesk.localhost/"

# Reports from pages that do not carry the test server's report script (the offline page).
REPORT = (f"var report = function (o) {{ fetch('{SERVICE}/__report', "
          "{method: 'POST', mode: 'no-cors', body: JSON.stringify(o)}); };")

# Calls each command and reports how it settled.
CALL_ALL = """
(function (calls, report) {
  calls.forEach(function (c, i) {
    window.__TESK_BRIDGE__.invoke(c[0], c[1]).then(
      function (value) { report({event: 'bridge', i: i, command: c[0], ok: true, value: value === undefined ? null : value}); },
      function (error) { report({event: 'bridge', i: i, command: c[0], ok: false, error: String(error)}); });
  });
})(%s, %s);
"""


def call_all(calls, report="__report"):
    return CALL_ALL % (json.dumps(calls), report)


def bridge_reports(store, count, mark=0):
    """How each of `count` calls settled, in the order they were made."""
    def settled():
        with store.cond:
            found = [r for r in store.reports[mark:] if r.get("event") == "bridge"]
        return found if len(found) >= count else None
    return sorted(store.wait_for(settled, what=f"{count} bridge call(s) to settle"), key=lambda r: r["i"])


def show_offline_page(lab, store):
    """Navigates the window to the offline page and waits until it shows."""
    lab.js(f"setTimeout(function () {{ location.href = '{OFFLINE}'; }}, 0)")
    wait_for_offline_page(store)


def wait_for_offline_page(store):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        mark = len(store.reports)
        evaluate(REPORT + "report({event: 'where', href: location.href, ready: document.readyState});")
        try:
            store.wait_for(lambda: [r for r in store.reports[mark:] if r.get("event") == "where"
                                    and r["href"] == OFFLINE and r["ready"] == "complete"],
                           timeout=1.0, what="the offline page")
            return
        except AssertionError:
            continue
    raise AssertionError(f"the offline page did not show; reports={store.reports[-10:]}")


@pytest.fixture
def lab(service, store, launch):
    return Lab(service, store, launch())


def test_a_service_page_is_refused_every_command(lab, store, desktop):
    calls = SERVICE_PAGE_CALLS
    lab.js("__report({event: 'api', type: typeof window.__TESK_BRIDGE__})")
    assert store.wait_for(lambda: store.reports_of("api"), what="the bridge's type")[-1]["type"] == "object"
    lab.js(call_all(calls))
    for (command, _), outcome in zip(calls, bridge_reports(store, len(calls))):
        assert outcome["ok"] is False, outcome
        assert outcome["error"] == acl_refusal(command)
    assert desktop.opened() == []


def test_malformed_calls_get_a_clear_error_and_the_shell_carries_on(lab, store):
    lab.js("""
      var settle = function (call, i) {
        call.then(function (v) { __report({event: 'bridge', i: i, ok: true, value: v}); },
                  function (e) { __report({event: 'bridge', i: i, ok: false, error: String(e)}); });
      };
      settle(window.__TESK_BRIDGE__.invoke('app:name', {pad: 'x'.repeat(1 << 22)}), 0);
      settle(window.__TESK_BRIDGE__.invoke('app:name', {n: 1n}), 1);
      settle(window.__TESK_BRIDGE__.invoke(42), 2);
      document.addEventListener('tesk-bridge-reply', function (e) {
        if (e.detail.indexOf('hand-made\\n') === 0) __report({event: 'bridge', i: 3, raw: e.detail.slice(10)});
        if (e.detail.indexOf('hand-big\\n') === 0) __report({event: 'bridge', i: 4, raw: e.detail.slice(9)});
      });
      document.dispatchEvent(new CustomEvent('tesk-bridge-call', {detail: 'hand-made\\n{"command": "app:name", "args": 5'}));
      // Past the page's own check: the shell's side refuses it too.
      document.dispatchEvent(new CustomEvent('tesk-bridge-call', {detail: 'hand-big\\n' +
          JSON.stringify({command: 'app:name', args: {pad: 'x'.repeat(1 << 22)}})}));
    """)
    too_large, unsendable, not_a_key, hand_made, hand_big = bridge_reports(store, 5)
    assert too_large["error"] == "malformed page call: the call is too large"
    assert unsendable["error"].startswith("the arguments of app:name cannot be sent: ")
    assert not_a_key["error"] == "malformed page call: the command must be a string, not a number"
    assert json.loads(hand_made["raw"]) == {"ok": False,
                                            "error": "malformed page call: expected ',' or '}' at offset 33"}
    assert json.loads(hand_big["raw"]) == {"ok": False, "error": "malformed page call: the call is too large"}
    lab.wait_alive(since=lab.mark())


HOSTILE_FRAME = """<script>
var results = {event: 'frame', api: typeof window.__TESK_BRIDGE__,
               handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.teskBridge)};
try { results.parentApi = typeof parent.__TESK_BRIDGE__; } catch (e) { results.parentApi = e.name; }
try { parent.document.dispatchEvent(new CustomEvent('tesk-bridge-call',
        {detail: '1\\n' + JSON.stringify({command: 'opener:open-url', args: {url: location.origin + '/via-parent'}})}));
      results.parentEvent = 'sent'; } catch (e) { results.parentEvent = e.name; }
document.addEventListener('tesk-bridge-reply', function () { __report({event: 'frame-reply'}); });
document.dispatchEvent(new CustomEvent('tesk-bridge-call',
    {detail: '1\\n' + JSON.stringify({command: 'opener:open-url', args: {url: location.origin + '/own-document'}})}));
__report(results);
</script>"""


def test_a_frame_inside_a_service_page_has_no_bridge(lab, external, store, desktop):
    external.html("/embed/hostile", page(title="Hostile", head=HOSTILE_FRAME))
    lab.js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{EXTERNAL}/embed/hostile'></iframe>\")")
    frame = store.wait_for(lambda: store.reports_of("frame"), what="the frame's report")[-1]
    assert frame["api"] == "undefined"
    assert frame["handler"] is False
    assert frame["parentApi"] == "SecurityError"
    assert frame["parentEvent"] == "SecurityError"

    # The top document's own call is answered (with the refusal); the frame's went nowhere.
    lab.js(call_all([["app:name", None]]))
    assert bridge_reports(store, 1)[0]["error"] == "Command app:name not allowed by ACL"
    assert store.reports_of("frame-reply") == []
    assert desktop.opened() == []


def test_the_offline_page_reads_the_applications_name_and_version(lab, store, desktop):
    show_offline_page(lab, store)
    calls = [["app:name", None], ["app:version", None], ["app:identifier", None],
             ["window:title", None], ["window:inner-size", None], ["window:is-minimized", None],
             ["window:set-title", {"title": "changed"}], ["opener:reveal-item-in-dir", {"path": "/etc"}],
             ["opener:open-url", {"url": "mailto:team@tesk.app?subject=Hi"}],
             ["opener:open-url", {"url": "file:///etc/passwd"}]]
    mark = len(store.reports)
    evaluate(REPORT + call_all(calls, "report"))
    name, version, identifier, title, size, minimized, set_title, reveal, mailto, file = \
        bridge_reports(store, len(calls), mark)
    assert (name["value"], version["value"]) == ("Tesk", os.environ["TESK_PROJECT_VERSION"])
    assert identifier["value"] == "com.halvane.desktop"
    assert title["value"] == "Tesk"
    assert size["value"]["width"] >= 1024 and size["value"]["height"] >= 700
    assert minimized["value"] is False
    assert set_title["error"] == "Command window:set-title not allowed by ACL"
    assert reveal["error"] == "Command opener:reveal-item-in-dir is not implemented by this shell"
    assert mailto["ok"] is True
    assert file["error"].startswith("opener:open-url: not allowed to open file:///etc/passwd")
    assert desktop.wait_opened(1) == ["mailto:team@tesk.app?subject=Hi"]


def test_a_call_raced_against_a_navigation_is_judged_by_the_page_that_sent_it(lab, store, desktop):
    # The service page fires calls right up to, and during, its replacement by the offline page:
    # none may be taken for the offline page's.
    lab.js(f"""
      var fire = function () {{
        for (var i = 0; i < 40; i++)
          window.__TESK_BRIDGE__.invoke('opener:open-url', {{url: '{EXTERNAL}/raced'}}).catch(function () {{}});
      }};
      addEventListener('pagehide', fire);
      addEventListener('unload', fire);
      document.addEventListener('visibilitychange', fire);
      setTimeout(function () {{ fire(); location.href = '{OFFLINE}'; fire(); }}, 0);
    """)
    wait_for_offline_page(store)
    # Calls are handled in the order they arrive: once the offline page's own call has been
    # carried out, the service page's calls have all been judged.
    mark = len(store.reports)
    evaluate(REPORT + call_all([["opener:open-url", {"url": f"{SERVICE}/barrier"}]], "report"))
    assert bridge_reports(store, 1, mark)[0]["ok"] is True
    assert desktop.wait_opened(1) == [f"{SERVICE}/barrier"]
    desktop.wait_handlers_done()
    assert desktop.opened() == [f"{SERVICE}/barrier"]
