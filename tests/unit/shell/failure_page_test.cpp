/*
 * Exercises what the user sees when a page of the service cannot be loaded, above all for a
 * certificate failure. Table tests cover the pure decisions: which page a load error chooses, how
 * a failed load is answered, and how the page URL and the diagnostic line are built. The fixture
 * then attaches the recovery to a set of window hooks, calls those hooks as a window would, and
 * reads the effects from the fake application's record of window calls, scheduled tasks and opened
 * URLs. State carries over between hook calls within a test, so the order of the steps matters.
 */
#include "navigation/failure_page.hpp"

#include <gtest/gtest.h>

#include "config/shell_config.hpp"
#include "navigation/load_failure.hpp"
#include "navigation/load_recovery.hpp"
#include "navigation/page_classification.hpp"
#include "tesk/platform/local_content.hpp"
#include "tesk/url/form_urlencoded.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::CertificateProblem;
using platform::LoadError;
using platform::LoadFailure;
using testing::parse;
using testing::real_config;

// Builds a failure with no HTTP status set, so it stands for a load that got no answer from the
// server. The defaults describe a main-frame load with an unspecified certificate problem, which
// lets a test name just what it varies.
LoadFailure failure_of(const char* uri, LoadError error, bool main_frame = true,
                       CertificateProblem problem = CertificateProblem::other, const char* reason = "") {
  LoadFailure failure;
  failure.uri = uri;
  failure.main_frame = main_frame;
  failure.error = error;
  failure.certificate = problem;
  failure.engine_reason = reason;
  return failure;
}

// The choice pairs a page with a flag for automatic rechecks. Offline and not-answering can pass
// by themselves, so they are rechecked; a certificate failure gets its page with the flag off. The
// empty choice is expected for the remaining errors and whenever the failed page is not the
// service's.
TEST(FailurePage, TheServicesOwnFailuresChooseThePageAndOnlyAnOutageIsRechecked) {
  struct Case {
    LoadError error;
    bool service_page;
    FailurePageChoice choice;
  };
  const Case cases[] = {
      {LoadError::network, true, {FailurePage::offline, true}},
      {LoadError::certificate, true, {FailurePage::not_secure, false}},
      {LoadError::not_answering, true, {FailurePage::not_answering, true}},
      {LoadError::cancelled, true, {}},
      {LoadError::policy, true, {}},
      {LoadError::other, true, {}},
      {LoadError::network, false, {}},
      {LoadError::certificate, false, {}},
      {LoadError::not_answering, false, {}},
      {LoadError::other, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_failure_page(c.error, c.service_page), c.choice)
        << static_cast<int>(c.error) << " service=" << c.service_page;
}

// The frame flag outranks the address: the same in-app URL shows the page in the main frame and
// keeps the current page in a frame. Outside the app a main-frame certificate failure is handed
// off, even for a page on the service's own host such as /pricing.
TEST(FailurePage, ACertificateFailureOfAnInAppPageShowsTheNotSecurePage) {
  struct Case {
    const char* what;
    LoadFailure failure;
    FailedLoadResponse response;
  };
  const auto certificate = [](const char* uri, bool main_frame = true) {
    return failure_of(uri, LoadError::certificate, main_frame);
  };
  const Case cases[] = {
      {"in-app page", certificate("https://www.tesk.app/auth"), FailedLoadResponse::show_not_secure_page},
      {"on the apex host", certificate("https://tesk.app/watchlist"), FailedLoadResponse::show_not_secure_page},
      {"in a frame", certificate("https://www.tesk.app/auth", false), FailedLoadResponse::keep_page},
      {"service page outside the app", certificate("https://www.tesk.app/pricing"), FailedLoadResponse::hand_off},
      {"another site", certificate("https://example.com/"), FailedLoadResponse::hand_off},
      {"another site in a frame", certificate("https://example.com/", false), FailedLoadResponse::keep_page},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_failed_load(c.failure), c.response) << c.what;
}

// The query the page reads, as the page's own URLSearchParams would.
std::vector<url::NameValue> query_of(const url::Url& page) {
  std::string_view query = page.search();
  // The search part still has its leading question mark. Left in place it would become part of the
  // first name, giving "?problem" instead of "problem".
  if (query.starts_with('?')) query.remove_prefix(1);
  return url::parse_form_urlencoded(query);
}

TEST(FailurePage, ThePageURLCarriesTheCaseHostAndReasonAsPlainValues) {
  struct Case {
    CertificateProblem problem;
    const char* host;
    std::string reason;
    std::vector<url::NameValue> query;
  };
  // The two bytes of "é" sit at offsets 299 and 300, so a cut at 300 bytes would keep the first
  // and lose the second. The expected reason is the 299 x's alone: a character that does not fit
  // whole is dropped, leaving valid UTF-8.
  const std::string long_reason = std::string(299, 'x') + "\xC3\xA9tail";  // the cut falls inside "é"
  // Handshake and other share the word "other" in the query. In the markup row the run of carriage
  // return, newline and tab becomes a single space and the final newline disappears, while the
  // angle brackets, quotes and ampersand come back unchanged after decoding. An empty reason is
  // still sent, as an empty value.
  const Case cases[] = {
      {CertificateProblem::expired, "www.tesk.app", "certificate expired",
       {{"problem", "expired"}, {"host", "www.tesk.app"}, {"reason", "certificate expired"}}},
      {CertificateProblem::not_yet_valid, "tesk.app", "", {{"problem", "not-yet-valid"}, {"host", "tesk.app"}, {"reason", ""}}},
      {CertificateProblem::unknown_issuer, "h", "r", {{"problem", "unknown-issuer"}, {"host", "h"}, {"reason", "r"}}},
      {CertificateProblem::name_mismatch, "h", "r", {{"problem", "name-mismatch"}, {"host", "h"}, {"reason", "r"}}},
      {CertificateProblem::handshake, "h", "unsupported protocol",
       {{"problem", "other"}, {"host", "h"}, {"reason", "unsupported protocol"}}},
      // Markup and script stay text; the reason is one line.
      {CertificateProblem::other, "h", "<img src=x onerror=alert(1)>&\"'\r\n\tnext line\n",
       {{"problem", "other"}, {"host", "h"}, {"reason", "<img src=x onerror=alert(1)>&\"' next line"}}},
      {CertificateProblem::other, "h", long_reason, {{"problem", "other"}, {"host", "h"}, {"reason", std::string(299, 'x')}}},
  };
  for (const auto& c : cases) {
    const url::Url page = not_secure_page_url(c.problem, c.host, c.reason);
    EXPECT_TRUE(platform::is_local_content(page)) << page.href();
    EXPECT_EQ(page.path(), "/not-secure.html");
    // Comparing the decoded list in full also checks the order of the names and that an ampersand
    // in a reason does not start another parameter.
    EXPECT_EQ(query_of(page), c.query) << page.href();
    // The decoded values may hold markup, but the serialized URL must not contain these characters
    // raw; they have to be percent-encoded.
    EXPECT_EQ(page.href().find_first_of("<>\"'\n"), std::string_view::npos) << page.href();
  }
}

TEST(FailurePage, TheDiagnosticNamesTheHostAndTheProblemOnOneLine) {
  EXPECT_EQ(certificate_failure_line("www.tesk.app", CertificateProblem::expired, "certificate expired"),
            "the secure connection to www.tesk.app failed: its certificate has expired (certificate expired); "
            "showing the not-secure page");
  // A reason of nothing but a newline is empty once cleaned, so the parentheses are left out
  // altogether instead of being printed empty.
  EXPECT_EQ(certificate_failure_line("tesk.app", CertificateProblem::name_mismatch, "\n"),
            "the secure connection to tesk.app failed: its certificate names another host; showing the not-secure page");
  EXPECT_EQ(certificate_failure_line("h", CertificateProblem::other, "a\nb").find('\n'), std::string::npos);
}

// The recovery as the main window's hooks drive it, on the fake platform.
class NotSecurePage : public ::testing::Test {
 protected:
  platform::testing::FakeApplication app{real_config()};
  std::shared_ptr<platform::testing::FakeWindow> window;
  // These hooks are never given to a window. The tests call them directly, while the window built
  // in SetUp carries just its label and records what the recovery does to it.
  platform::WindowBuilder hooks;

  void SetUp() override {
    // Must be set before attach_load_recovery, which puts its own handler in front of this one and
    // falls back to it. Set afterwards, it would replace the recovery's handler and "Try again"
    // would no longer be recognised.
    hooks.on_navigation = [](const url::Url& target) { return is_in_app_url(target); };
    attach_load_recovery(platform::AppHandle(app), hooks);
    platform::WindowBuilder main;
    main.definition.label = "main";
    ASSERT_TRUE(app.build_window(std::move(main)));
    window = app.window("main");
  }
  void fail(const char* uri, CertificateProblem problem) {
    hooks.on_load_failed(failure_of(uri, LoadError::certificate, true, problem, "reason"));
  }
  // The reason has to be the same text that fail passes in, because it is part of the page URL
  // being compared.
  std::string shown(CertificateProblem problem, const char* host) {
    return "show_local_page " + std::string(not_secure_page_url(problem, host, "reason").href());
  }
};

TEST_F(NotSecurePage, ShowsItsCaseWithNoRecheckAndTriesAgainOnlyWhenAsked) {
  ::testing::internal::CaptureStderr();
  fail("https://www.tesk.app/watchlist", CertificateProblem::name_mismatch);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tesk] the secure connection to www.tesk.app failed: its certificate names another host (reason); "
            "showing the not-secure page\n");
  EXPECT_EQ(window->calls, std::vector<std::string>{shown(CertificateProblem::name_mismatch, "www.tesk.app")});
  EXPECT_TRUE(app.scheduled.empty());  // nothing checks again by itself

  // "Try again": the failed page, once, in the failed load's place.
  EXPECT_FALSE(hooks.on_navigation(parse("https://www.tesk.app")));
  // The navigation to the service root is refused and a reload issued in its place. The reload
  // brings back /watchlist, the page that failed, where the root itself is not an in-app page.
  EXPECT_EQ(window->calls.back(), "reload");
  EXPECT_EQ(window->calls.size(), 2u);
  // The reload's own navigation passes to the hook and is allowed. The failure that follows shows
  // the page again with the new problem, and still schedules nothing.
  EXPECT_TRUE(hooks.on_navigation(parse("https://www.tesk.app/watchlist")));
  fail("https://www.tesk.app/watchlist", CertificateProblem::expired);
  EXPECT_EQ(window->calls.back(), shown(CertificateProblem::expired, "www.tesk.app"));
  EXPECT_TRUE(app.scheduled.empty());

  // The sign-in button's plain http address is not the retry: the hook judges it.
  EXPECT_FALSE(hooks.on_navigation(parse("http://www.tesk.app/")));
  // The hook refuses the http root as not in-app. The last call is unchanged, which shows that no
  // reload was issued for it.
  EXPECT_EQ(window->calls.back(), shown(CertificateProblem::expired, "www.tesk.app"));

  // A new network tries once more.
  for (auto& h : app.network_handlers) h();
  // Although no timer runs for a certificate failure, the failed page is still remembered, so a
  // network change can trigger one reload.
  EXPECT_EQ(window->calls.back(), "reload");
  EXPECT_TRUE(app.opener.opened.empty());
}

TEST_F(NotSecurePage, OutsidePagesKeepTheirOldAnswers) {
  fail("https://www.tesk.app/auth", CertificateProblem::unknown_issuer);
  // The failed in-app page stays on display from here on, and this snapshot lets both later
  // failures be checked for leaving the window alone.
  const auto calls = window->calls;
  hooks.on_load_failed(failure_of("https://example.com/", LoadError::certificate, false));
  EXPECT_EQ(window->calls, calls);
  // The same site in the main frame goes to the system browser with its full URL. The frame
  // failure before it caused neither a window call nor a hand-off.
  hooks.on_load_failed(failure_of("https://example.com/x", LoadError::certificate));
  EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://example.com/x"});
  EXPECT_EQ(window->calls, calls);
}

}  // namespace
}  // namespace tesk
