"""A service whose certificate fails gets the not-secure page, which says which case it is, is
never got past, and is tried again only when asked. The service here is an https server on
loopback with a certificate made for each case; the test build points at it. A test authority
signs the certificates and is trusted only by the shell under test: it starts in a private
mount namespace where the authority stands in for the system's certificate bundle."""

import datetime
import ipaddress
import itertools
import json
import os
import re
import socket
import ssl
import threading
import time
import warnings
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from barrier import evaluate
from conftest import PORT, Shell
from desktop_tools import activate, keep_screenshot, run, wait_until
from test_load_failures import wait_for_offline_page

TLS_SHELL = os.environ.get("TESK_E2E_TLS_EXE", "")
TLS_PORT = int(os.environ.get("TESK_E2E_TLS_PORT", str(PORT + 1)))
SERVICE = f"https://127.0.0.1:{TLS_PORT}"
REPORTS = f"http://127.0.0.1:{PORT}"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
QUIET_SPAN = 10.0  # no request may come again within this long


class Authority:
    """A test authority and the certificates it (or a stranger) issues, written to a folder."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Tesk Test Authority")])
        now = datetime.datetime.now(datetime.timezone.utc)
        self.cert = (self._builder(self.name, self.key, now - datetime.timedelta(days=1), now + datetime.timedelta(days=2))
                     .issuer_name(self.name)
                     .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                     .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
                     .sign(self.key, hashes.SHA256()))
        self.bundle = folder / "bundle.pem"
        self.bundle.write_bytes(self.cert.public_bytes(serialization.Encoding.PEM))

    @staticmethod
    def _builder(subject, key, start, end):
        return (x509.CertificateBuilder().subject_name(subject).public_key(key.public_key())
                .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end))

    def issue(self, name, days=(-1, 2), san=None, self_signed=False, digest=None):
        """Writes NAME.pem (certificate then key) for 127.0.0.1 unless `san` says otherwise."""
        key = ec.generate_private_key(ec.SECP256R1())
        now = datetime.datetime.now(datetime.timezone.utc)
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Tesk test service")])
        builder = (self._builder(subject, key, now + datetime.timedelta(days=days[0]), now + datetime.timedelta(days=days[1]))
                   .issuer_name(subject if self_signed else self.name)
                   .add_extension(x509.SubjectAlternativeName(san or [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                                  critical=False))
        with warnings.catch_warnings():  # SHA-1 is the point of one case
            warnings.simplefilter("ignore")
            cert = builder.sign(key if self_signed else self.key, digest or hashes.SHA256())
        path = self.folder / f"{name}.pem"
        path.write_bytes(cert.public_bytes(serialization.Encoding.PEM) + key.private_bytes(
            serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
        return path


class TlsService:
    """The service on https: each connection gets the certificate of the case at hand, and is
    counted when its client hello arrives."""

    # The "refused-handshake" case answers any client hello with a fatal handshake_failure
    # alert (TLS 1.2 record: alert, level fatal, description 40), as a server that shares no
    # protocol or cipher with the client does.
    HANDSHAKE_FAILURE = bytes([0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28])

    def __init__(self, certificates):
        self.contexts = {}
        for case, path in certificates.items():
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.set_ciphers("DEFAULT:@SECLEVEL=0")  # lets this end serve a SHA-1 certificate
            context.load_cert_chain(path)
            self.contexts[case] = context
        self.case = None
        self.hellos = []  # the case of each client hello, in order
        self.cond = threading.Condition()
        self.listener = socket.create_server(("127.0.0.1", TLS_PORT))
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._handshake, args=(conn,), daemon=True).start()

    def _handshake(self, conn):
        try:
            conn.settimeout(10)
            if not conn.recv(1, socket.MSG_PEEK):
                return  # opened and closed unused
            # The case is the one at hand when the client hello arrives, not when the connection
            # was opened: the engine may open one ahead and say hello only on the next load.
            with self.cond:
                case = self.case
                self.hellos.append(case)
                self.cond.notify_all()
            if case == "refused-handshake":
                conn.recv(16384)
                conn.sendall(self.HANDSHAKE_FAILURE)
                return
            with self.contexts[case].wrap_socket(conn, server_side=True) as tls:
                tls.recv(1)  # the client refuses the certificate: nothing ever arrives
        except OSError:
            pass
        finally:
            conn.close()

    def count(self):
        with self.cond:
            return len(self.hellos)

    def close(self):
        self.listener.close()


@pytest.fixture(scope="module")
def authority(tmp_path_factory):
    return Authority(tmp_path_factory.mktemp("authority"))


# Each case: its certificate, the query value the page gets, its heading, a phrase of its text.
CASES = {
    "self-signed": ("unknown-issuer", "Secure connections are being intercepted",
                    "a proxy, a firewall or security software"),
    "expired": ("expired", "Check your computer's date and time", "may be wrong"),
    "sha1-signed": ("other", "The connection to Tesk is not secure", "certificate insecure algorithm"),
    "name-mismatch": ("name-mismatch", "This network may need you to sign in", "Open the sign-in page in your browser"),
}
DIAGNOSTICS = {
    "self-signed": "its certificate was issued by an unknown authority (certificate unknown issuer)",
    "expired": "its certificate has expired (certificate expired)",
    "sha1-signed": "its certificate was refused (certificate insecure algorithm)",
    "name-mismatch": "its certificate names another host (certificate issued for another host)",
}


@pytest.fixture(scope="module")
def tls_service(authority):
    service = TlsService({
        "self-signed": authority.issue("self-signed", self_signed=True),
        "expired": authority.issue("expired", days=(-30, -1)),
        "sha1-signed": authority.issue("sha1-signed", digest=hashes.SHA1()),
        "name-mismatch": authority.issue("name-mismatch", san=[x509.DNSName("elsewhere.test")]),
    })
    yield service
    service.close()


def start_trusting(authority, desktop):
    """The test build, in a mount namespace of its own where the test authority is the
    system's whole certificate bundle. Nothing outside that process sees it."""
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare += ["--map-root-user"]
    script = 'mount --bind "$1" "$2" && exec "$3"'
    return Shell(desktop, command=[*unshare, "sh", "-c", script, "sh", str(authority.bundle), SYSTEM_BUNDLE, TLS_SHELL])


_ids = itertools.count(1)
REPORT_SCRIPT = """(function () {
  var shown = Array.prototype.filter.call(document.querySelectorAll('section, a.button'), function (e) { return !e.hidden; });
  var o = {event: 'not-secure', id: %d, href: location.href, fresh: !window.__seen,
           text: shown.map(function (e) { return e.innerText; }),
           buttons: Array.prototype.filter.call(shown, function (e) { return e.tagName == 'A'; }).map(function (e) { return e.id; }),
           background: getComputedStyle(document.body).backgroundColor, colour: getComputedStyle(document.body).color};
  window.__seen = true;
  fetch(%s + '/__report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(o)});
})();"""


def observe(store, timeout=5.0):
    """What the window's page shows now, reported by the page itself. A report marks the
    document as seen: the next one says whether a new document has come since."""
    ident = next(_ids)
    evaluate(REPORT_SCRIPT % (ident, json.dumps(REPORTS)))
    return store.wait_for(lambda: [r for r in store.reports if r.get("event") == "not-secure" and r.get("id") == ident],
                          timeout=timeout, what="the page's report")[0]


def wait_for_page(store, problem, timeout=60.0):
    """Waits for a new not-secure page of that case; returns its report."""
    found, seen = [], []

    def shown():
        try:
            report = observe(store, timeout=2.0)
        except AssertionError:
            return False  # no document yet that runs scripts
        seen.append(report["href"])
        if report["fresh"] and "/not-secure.html?" in report["href"] and f"problem={problem}" in report["href"]:
            found.append(report)
        return bool(found)

    try:
        wait_until(shown, timeout=timeout, what=f"the not-secure page ({problem})")
    except AssertionError as e:
        raise AssertionError(f"{e}; the window showed {seen[-1:]}") from None
    return found[0]


def press_button(store, win, ident):
    """Focuses one of the page's buttons, waits until the page says so, and presses it with a
    real key."""
    mark = next(_ids)
    evaluate(f"document.getElementById({ident!r}).focus(); fetch({json.dumps(REPORTS)} + '/__report', "
             f"{{method: 'POST', mode: 'no-cors', body: JSON.stringify({{event: 'focused', id: {mark}, "
             f"on: document.activeElement.id}})}});")
    focused = store.wait_for(lambda: [r for r in store.reports if r.get("event") == "focused" and r.get("id") == mark],
                             what="the button focused")[0]
    assert focused["on"] == ident
    activate(win)
    run("xdotool", "key", "--clearmodifiers", "Return")


def diagnostics(shell):
    return [line for line in shell.stderr().splitlines() if line.startswith("[tesk] ")]


# A known fault, not yet found: on a loaded machine (a full `make test`, or this file beside busy
# builds; not seen on a quiet one), a "Try again" at times meets the next certificate, the server
# sees its handshake, yet the shell writes no line for it and the page never changes. Kept
# running, so that a pass is still seen.
@pytest.mark.xfail(strict=False, reason="after \"Try again\", a certificate failure under load at times never "
                                        "reaches the shell (open fault)")
def test_each_certificate_failure_has_its_page_and_is_tried_again_only_when_asked(
        authority, tls_service, service, store, desktop):
    tls_service.case = next(iter(CASES))
    shell = start_trusting(authority, desktop)
    try:
        win = shell.window()
        # The start page fails, then each "Try again" meets the next case's certificate.
        for number, (case, (problem, heading, phrase)) in enumerate(CASES.items()):
            tls_service.case = case
            if number:
                press_button(store, win, "try-again")
            report = wait_for_page(store, problem)
            shown_at, connections = time.monotonic(), tls_service.count()
            assert report["text"][0].startswith(heading + "\n"), report
            assert phrase in report["text"][0]
            assert "127.0.0.1" in report["text"][0]  # the host, as text
            expected_buttons = ["open-sign-in", "try-again"] if case == "name-mismatch" else ["try-again"]
            assert report["buttons"] == expected_buttons
            if case == "expired":
                # The date the system reports, as the page wrote it.
                now = datetime.datetime.now()
                assert f"{now:%A}, {now:%B} {now.day}, {now.year}" in report["text"][0]
            # Dark, light text.
            assert (report["background"], report["colour"]) == ("rgb(8, 9, 11)", "rgb(245, 247, 250)")
            wait_for_offline_page(win)  # painted as the offline page is: dark, light heading and button
            keep_screenshot(win, f"not-secure-{case}")
            # One failed load for the start, and one for each "Try again": each says so once.
            assert diagnostics(shell)[-1] == f"[tesk] the secure connection to 127.0.0.1 failed: {DIAGNOSTICS[case]}; " \
                                             "showing the not-secure page"
            assert len(diagnostics(shell)) == number + 1
            assert tls_service.hellos[-1] == case
            # Nothing asks again by itself: a timed recheck would come 2 s on. The span is a
            # matter of time, with no event to wait for instead.
            time.sleep(max(0.0, QUIET_SPAN - (time.monotonic() - shown_at)))
            assert observe(store)["fresh"] is False  # the same document still shows
            assert tls_service.count() == connections
            assert len(diagnostics(shell)) == number + 1

        # "Try again" with the same certificate: the page comes back after one more load.
        press_button(store, win, "try-again")
        wait_for_page(store, "name-mismatch")
        assert len(diagnostics(shell)) == len(CASES) + 1

        # The sign-in button hands the service's plain http address to the default browser.
        connections = tls_service.count()
        press_button(store, win, "open-sign-in")
        assert desktop.wait_opened(1) == [f"http://127.0.0.1:{TLS_PORT}/"]
        assert observe(store)["fresh"] is False
        assert tls_service.count() == connections

        # Whatever the query holds stays text: the page's own script run again over a hostile one.
        hostile = {"problem": "other", "host": "<b id=injected>h</b>", "reason": "<img id=injected src=x>\"'&"}
        ident = next(_ids)
        evaluate(f"""history.replaceState(null, '', '?' + new URLSearchParams({json.dumps(hostile)}));
            (0, eval)(document.scripts[0].textContent);
            fetch({json.dumps(REPORTS)} + '/__report', {{method: 'POST', mode: 'no-cors', body: JSON.stringify(
                {{event: 'hostile', id: {ident}, injected: document.querySelectorAll('#injected').length,
                  host_text: document.querySelector('#not-secure .host').textContent,
                  reason: document.getElementById('reason').textContent,
                  shown: document.getElementById('not-secure').hidden === false}})}});""")
        report = store.wait_for(lambda: [r for r in store.reports if r.get("event") == "hostile" and r.get("id") == ident],
                                what="the page's report")[0]
        assert (report["injected"], report["host_text"], report["reason"], report["shown"]) == \
            (0, hostile["host"], hostile["reason"], True), report
    finally:
        shell.stop()
        wait_until(lambda: not run("xdotool", "search", "--onlyvisible", "--class", "com.halvane.desktop",
                                   check=False).split(), what="the window gone")


def test_a_secure_connection_that_fails_for_another_reason_than_its_certificate_is_not_secure(
        authority, tls_service, service, store, desktop):
    # The server refuses the handshake: not the network's fault, so not the offline page and
    # its rechecks, but the not-secure page's last row, with the engine's reason.
    tls_service.case = "refused-handshake"
    shell = start_trusting(authority, desktop)
    try:
        shell.window()
        report = wait_for_page(store, "other")
        assert report["text"][0].startswith("The connection to Tesk is not secure\n"), report
        assert re.fullmatch(r"\[tesk\] the secure connection to 127\.0\.0\.1 failed: the secure connection could "
                            r"not be set up \(.+\); showing the not-secure page", diagnostics(shell)[-1]), \
            diagnostics(shell)
    finally:
        shell.stop()
        wait_until(lambda: not run("xdotool", "search", "--onlyvisible", "--class", "com.halvane.desktop",
                                   check=False).split(), what="the window gone")
