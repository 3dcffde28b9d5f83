"""A page of the service whose certificate fails, through the real tesk.exe over the scripted
engine: the not-secure page for each certificate WebErrorStatus, the engine's own way past
refused, and a retry only when asked."""

import re
import time
from urllib.parse import parse_qs

import pytest

from conftest import wait_for
from test_webview2_backend import SERVICE_ORIGIN, engine, navigation_id  # noqa: F401  (engine: a fixture)

NOT_SECURE = r"WebResourceRequested https://tesk\.localhost/not-secure\.html\?(\S+) 200"
CANCEL = 1  # COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL

# The stand-in's failure, its COREWEBVIEW2_WEB_ERROR_STATUS value, the case the page shows, the
# reason it shows, and the problem the diagnostic line names.
ROWS = [
    ("cert", 5, "other", "the certificate is not valid", "was refused"),
    ("cert-expired", 2, "expired", "the certificate has expired", "has expired"),
    ("cert-name", 1, "name-mismatch", "the certificate's common name does not match the web address",
     "names another host"),
    ("cert-revoked", 4, "other", "the certificate has been revoked", "was refused"),
    ("cert-client", 3, "other", "the client certificate contains errors", "was refused"),
]


def fail_to_not_secure_page(engine, page, failure):
    """The user goes to `page`, whose certificate fails; returns the log from there on and the
    not-secure page's query, once that page stands in for it."""
    start = len(engine.lines())
    engine.send(f"fail {page} {failure}", f"navigate-user {page}")
    shown = engine.wait_line(NOT_SECURE, start)
    engine.wait_line(r"NavigationCompleted \d+ success=1 status=0 http=200", start)
    return engine.lines()[start:], parse_qs(re.fullmatch(NOT_SECURE, shown).group(1), keep_blank_values=True)


@pytest.mark.parametrize("failure, status, problem, reason, diagnostic", ROWS, ids=[r[0] for r in ROWS])
def test_each_certificate_status_has_its_not_secure_page(engine, failure, status, problem, reason, diagnostic):
    page = f"https://www.tesk.app/watchlist/{failure}"
    lines, query = fail_to_not_secure_page(engine, page, failure)
    assert query == {"problem": [problem], "host": ["www.tesk.app"], "reason": [reason]}
    failed = navigation_id(lines, page)
    assert f"NavigationCompleted {failed} success=0 status={status} http=0" in lines
    # Never a way past: the engine's own interstitial is refused, nothing is allowed.
    assert f"ServerCertificateErrorDetected {failed} status={status} {page}" in lines
    assert f"ServerCertificateErrorDetected.put_Action {CANCEL}" in lines
    assert not [l for l in lines if l.startswith(("TlsInterstitial", "CertificateAllowed", "ErrorPage"))], lines
    assert f"[tesk] the secure connection to www.tesk.app failed: its certificate {diagnostic} ({reason}); " \
           "showing the not-secure page" in engine.diagnostics()

    # "Try again" leads to the service origin: the failed page loads once, and fails again.
    # The failed load left an entry of its own (its blank page), right before the not-secure
    # page's: the retry goes back to it, one move that adds no entry, and the engine starts the
    # page once.
    start = len(engine.lines())
    engine.send(f"navigate-user {SERVICE_ORIGIN}")
    engine.wait_line(NOT_SECURE, start)
    engine.run()
    lines = engine.lines()[start:]
    moves = [l for l in lines if l.startswith(("Navigate ", "Reload", "GoBack", "GoForward"))]
    assert moves[0] == "GoBack", moves
    assert all(l.startswith("Navigate https://tesk.localhost/not-secure.html?") for l in moves[1:]), moves
    started = [l for l in lines if re.fullmatch(rf"NavigationStarting \d+ user=\d redirected=0 {re.escape(page)}", l)]
    assert len(started) == 1, lines


def test_the_sign_in_button_opens_the_service_over_http_in_the_browser(engine):
    fail_to_not_secure_page(engine, "https://www.tesk.app/alerts/sign-in", "cert-name")
    lines = engine.run("navigate-user http://www.tesk.app/")
    assert not [l for l in lines if l.startswith(("Navigate ", "Reload"))], lines
    wait_for(lambda: "http://www.tesk.app/" in engine.handed_off(), "the service over http in the default browser")


def test_nothing_tries_again_by_itself(engine):
    page = "https://www.tesk.app/dashboard/quiet"
    fail_to_not_secure_page(engine, page, "cert-expired")
    start = len(engine.lines())
    # A timed recheck would have come at 2 s: the span is a matter of time, with no event to
    # wait for instead. The barrier then makes sure whatever was posted has run.
    time.sleep(10)
    engine.run()
    lines = engine.lines()[start:]
    assert not [l for l in lines if l.startswith(("Navigate ", "Reload"))], lines
