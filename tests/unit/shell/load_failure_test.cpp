/*
 * Covers how the shell recovers when a page fails to load or its web process ends. Table tests
 * check the pure decisions: the answer to a failed load, the answer to a crash given the earlier
 * ones, and the delay before the next recheck. The fixture tests then call the recovery's hooks in
 * sequence, as a window would, and follow its state through the fake window's calls and the tasks
 * it schedules. A typical path is a failure, the offline page, a recheck or "Try again", and a
 * navigation that is either allowed or fails once more.
 */
#include "navigation/load_failure.hpp"

#include <gtest/gtest.h>

#include "navigation/failure_page.hpp"
#include "navigation/load_recovery.hpp"
#include "navigation/page_classification.hpp"
#include "config/shell_config.hpp"
#include "tesk/platform/local_content.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::LoadError;
using platform::LoadFailure;
using platform::WebProcessEnd;
using platform::testing::FakeApplication;
using testing::parse;
using testing::real_config;
using Response = FailedLoadResponse;

// The offline page as the platform serves it, and the fake window's record of showing it.
const std::string OFFLINE_PAGE = std::string(platform::LOCAL_CONTENT_ORIGIN) + "/";
// Uses OFFLINE_PAGE, so it has to stay below it: constants like these are initialized in the order
// they are defined in the file.
const std::string SHOW_OFFLINE_PAGE = "show_local_page " + OFFLINE_PAGE;

// The last field is the HTTP status, if one arrived. Any status in these rows means the server
// answered, so the page is kept even when the connection then broke. Without one, network and
// not-answering failures of an in-app page show the offline page.
TEST(FailedLoad, OnlyAnInAppPageUnreachableOverTheNetworkShowsTheOfflinePage) {
  struct Case {
    const char* what;
    LoadFailure failure;
    Response response;
  };
  // The local pages must keep the page, or a failure of the offline page would show the offline
  // page again without end. Outside addresses are handed off unless the load was stopped, blocked
  // by policy, answered or in a frame. Addresses that do not parse, such as an open bracket or
  // port 99999, are kept and not passed to the system browser.
  const Case cases[] = {
      {"in-app page, network", {"https://www.tesk.app/auth", true, LoadError::network, {}}, Response::show_offline_page},
      {"in-app on the apex host", {"https://tesk.app/watchlist/3", true, LoadError::network, {}},
       Response::show_offline_page},
      {"in-app over http", {"http://www.tesk.app/news", true, LoadError::network, {}}, Response::show_offline_page},
      {"in-app page, not answering", {"https://www.tesk.app/auth", true, LoadError::not_answering, {}},
       Response::show_offline_page},
      {"in-app page, other error", {"https://www.tesk.app/auth", true, LoadError::other, {}}, Response::keep_page},
      {"in-app page, stopped", {"https://www.tesk.app/auth", true, LoadError::cancelled, {}}, Response::keep_page},
      {"in-app page, our policy", {"https://www.tesk.app/auth", true, LoadError::policy, {}}, Response::keep_page},
      {"in-app page in a frame", {"https://www.tesk.app/auth", false, LoadError::network, {}}, Response::keep_page},
      {"service answered 500, then the connection broke",
       {"https://www.tesk.app/dashboard", true, LoadError::network, 500}, Response::keep_page},
      {"service answered 404", {"https://www.tesk.app/dashboard", true, LoadError::other, 404}, Response::keep_page},
      {"the offline page itself", {OFFLINE_PAGE, true, LoadError::network, {}}, Response::keep_page},
      {"the local-content host", {"http://tesk.localhost/", true, LoadError::network, {}}, Response::keep_page},
      {"about:blank", {"about:blank", true, LoadError::network, {}}, Response::keep_page},
      {"service page outside the app", {"https://www.tesk.app/pricing", true, LoadError::network, {}},
       Response::hand_off},
      {"another site, refused", {"http://127.0.0.2:1/x", true, LoadError::network, {}}, Response::hand_off},
      {"another site, not TLS", {"https://example.com:8080/", true, LoadError::network, {}}, Response::hand_off},
      {"another site, unknown scheme", {"x-app:thing", true, LoadError::other, {}}, Response::hand_off},
      {"another site, already handed off", {"https://example.com/", true, LoadError::policy, {}},
       Response::keep_page},
      {"another site, stopped", {"https://example.com/", true, LoadError::cancelled, {}}, Response::keep_page},
      {"another site in a frame", {"https://example.com/", false, LoadError::network, {}}, Response::keep_page},
      {"another site answered", {"https://example.com/", true, LoadError::network, 200}, Response::keep_page},
      {"bracket left open", {"http://[::1", true, LoadError::other, {}}, Response::keep_page},
      {"space in the host", {"https://exa mple.com", true, LoadError::network, {}}, Response::keep_page},
      {"port out of range", {"http://127.0.0.2:99999/x", true, LoadError::other, {}}, Response::keep_page},
      {"bad escape in the host", {"http://%zz/", true, LoadError::network, {}}, Response::keep_page},
      {"nothing at all", {"", true, LoadError::other, {}}, Response::keep_page},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_failed_load(c.failure), c.response) << c.what;
}

TEST(FailedLoad, CrashesReloadUntilThreeWithinAMinute) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  // The clock's zero point. Most rows work an hour after it, which leaves room for the row whose
  // earlier crashes are long past.
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    WebProcessEnd reason;
    std::vector<Clock::time_point> earlier;
    Clock::time_point now;
    CrashResponse response;
  };
  // The minute is measured back from the current crash and excludes its far end. With earlier
  // crashes at 0 s and 5 s, a third at 59 s still counts both and shows the fallback. At 60 s the
  // first has just dropped out, so two remain and the page reloads. An end on request does
  // nothing, and an unresponsive page reloads whatever the history.
  const Case cases[] = {
      {"first crash", WebProcessEnd::crashed, {}, t0 + 1h, CrashResponse::reload},
      {"first memory end", WebProcessEnd::exceeded_memory, {}, t0 + 1h, CrashResponse::reload},
      {"second within the minute", WebProcessEnd::crashed, {t0 + 1h}, t0 + 1h + 5s, CrashResponse::reload},
      {"third within the minute", WebProcessEnd::crashed, {t0 + 1h, t0 + 1h + 5s}, t0 + 1h + 59s,
       CrashResponse::show_fallback},
      {"third, memory", WebProcessEnd::exceeded_memory, {t0 + 1h, t0 + 1h + 5s}, t0 + 1h + 10s,
       CrashResponse::show_fallback},
      {"third, but the first is a minute old", WebProcessEnd::crashed, {t0 + 1h, t0 + 1h + 5s}, t0 + 1h + 60s,
       CrashResponse::reload},
      {"many long ago", WebProcessEnd::crashed, {t0, t0 + 1s, t0 + 2s}, t0 + 1h, CrashResponse::reload},
      {"ended on request", WebProcessEnd::ended_on_request, {t0 + 1h, t0 + 1h}, t0 + 1h + 1s,
       CrashResponse::nothing},
      {"a hung page the user reloaded", WebProcessEnd::unresponsive, {t0 + 1h, t0 + 1h + 5s}, t0 + 1h + 10s,
       CrashResponse::reload},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_after_crash(c.reason, c.earlier, c.now), c.response) << c.what;
}

TEST(FailedLoad, RechecksGrowFromTwoSecondsToAMinute) {
  // The delay doubles from 2000 ms with each failed check. The fifth doubling would give 64000, so
  // it is held at 60000. The count of four billion checks that the cap also holds where doubling
  // that many times would overflow.
  const std::pair<unsigned, int> cases[] = {{0, 2000},  {1, 4000},  {2, 8000},     {3, 16000},
                                            {4, 32000}, {5, 60000}, {6, 60000}, {4000000000u, 60000}};
  for (auto [failed, ms] : cases) EXPECT_EQ(recheck_delay(failed).count(), ms) << failed;
}

// The recovery as the main window's hooks drive it, on the fake platform.
class Recovery : public ::testing::Test {
 protected:
  FakeApplication app{real_config()};
  std::shared_ptr<platform::testing::FakeWindow> window;
  // Called directly by the tests and not passed to build_window, so each event happens exactly
  // when a test says so.
  platform::WindowBuilder hooks;

  void SetUp() override {
    // Set before the recovery is attached, which wraps it. The list then shows which navigations
    // reached this inner hook and which the recovery answered alone. It only judges the URL and
    // never opens it, so anything the opener records comes from the recovery.
    hooks.on_navigation = [this](const url::Url& target) {
      navigated.emplace_back(target.href());
      return is_in_app_url(target);
    };
    attach_load_recovery(platform::AppHandle(app), hooks);
    platform::WindowBuilder main;
    main.definition.label = "main";
    ASSERT_TRUE(app.build_window(std::move(main)));
    window = app.window("main");
  }
  // A main-frame failure without an HTTP status, the kind that can lead to the offline page or a
  // hand-off.
  void fail(const char* uri, LoadError error = LoadError::network) { hooks.on_load_failed({uri, true, error, {}}); }
  void crash() { hooks.on_web_process_terminated({WebProcessEnd::crashed, "https://www.tesk.app/dashboard"}); }
  bool navigate(const char* uri) { return hooks.on_navigation(parse(uri)); }
  void run_scheduled() {
    // The tasks are taken out before they run, because a task may schedule another one. That would
    // otherwise change the list during the loop, and a new check would run in the same round
    // instead of waiting for the next. The delays are not waited for.
    auto tasks = std::move(app.scheduled);
    app.scheduled.clear();
    for (auto& t : tasks) t.task();
  }
  std::vector<int> delays() const {
    std::vector<int> out;
    for (const auto& t : app.scheduled) out.push_back(static_cast<int>(t.delay.count()));
    return out;
  }
  std::vector<std::string> navigated;
};

TEST_F(Recovery, OfflinePageComesBackUntilTheServiceAnswersAtGrowingIntervals) {
  fail("https://www.tesk.app/watchlist");
  EXPECT_EQ(window->calls, std::vector<std::string>{SHOW_OFFLINE_PAGE});
  // A first failure has no failed checks behind it, so the wait is the shortest, 2 seconds.
  EXPECT_EQ(delays(), std::vector<int>{2000});

  run_scheduled();  // the check: the failed page again, in the failed load's place
  EXPECT_EQ(window->calls.back(), "reload");
  // Allowing the navigation does not yet mean the service answered. The failure after it therefore
  // continues the count, and the next delay is 4000, not 2000.
  EXPECT_TRUE(navigate("https://www.tesk.app/watchlist"));
  fail("https://www.tesk.app/watchlist");
  EXPECT_EQ(delays(), std::vector<int>{4000});
  run_scheduled();
  EXPECT_TRUE(navigate("https://www.tesk.app/watchlist"));
  fail("https://www.tesk.app/watchlist");
  EXPECT_EQ(delays(), std::vector<int>{8000});

  // Back online: "Try again" brings the page back before the shell's own check is due, and
  // that check, run after the window has moved on, does nothing.
  EXPECT_FALSE(navigate("https://www.tesk.app"));
  // The bare service root is what "Try again" navigates to. It is refused, and the failed page is
  // reloaded in its place.
  EXPECT_EQ(window->calls.back(), "reload");
  EXPECT_TRUE(navigate("https://www.tesk.app/watchlist"));
  // The check scheduled before "Try again" is still pending, as it is not withdrawn when the page
  // comes back. It has to notice for itself that there is nothing left to recover, or it would
  // reload a working page.
  ASSERT_EQ(delays(), std::vector<int>{8000});
  const auto calls = window->calls;
  run_scheduled();
  EXPECT_EQ(window->calls, calls);
  EXPECT_TRUE(app.opener.opened.empty());

  // A later outage starts again from the shortest interval.
  fail("https://www.tesk.app/news");
  // The page came back in between, so the count has started over; continuing it would have given
  // 16000.
  EXPECT_EQ(delays(), std::vector<int>{2000});
}

// A service that took the connection and never answered: the offline page in its own words,
// one line naming the page and the wait, and the usual rechecks.
TEST_F(Recovery, AServiceThatDoesNotAnswerIsToldAsSuchAndRechecked) {
  ::testing::internal::CaptureStderr();
  fail("https://www.tesk.app/watchlist", LoadError::not_answering);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tesk] https://www.tesk.app/watchlist did not answer in 30 s; showing the offline page and trying "
            "again\n");
  // The not-answering page has its own URL, distinct from the plain offline page, so the window's
  // record tells which of the two was shown.
  const std::string not_answering = "show_local_page " + std::string(not_answering_page_url().href());
  EXPECT_EQ(window->calls, std::vector<std::string>{not_answering});
  EXPECT_EQ(delays(), std::vector<int>{2000});
  run_scheduled();
  EXPECT_EQ(window->calls.back(), "reload");
  EXPECT_TRUE(navigate("https://www.tesk.app/watchlist"));
  ::testing::internal::CaptureStderr();
  // Captured just to keep the second diagnostic line out of the test's output; its text was
  // checked above.
  fail("https://www.tesk.app/watchlist", LoadError::not_answering);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(delays(), std::vector<int>{4000});

  // The network going down meanwhile gets the plain offline page.
  run_scheduled();
  EXPECT_TRUE(navigate("https://www.tesk.app/watchlist"));
  fail("https://www.tesk.app/watchlist");
  EXPECT_EQ(window->calls.back(), SHOW_OFFLINE_PAGE);
  // Both kinds of outage share one count. Two not-answering failures gave 2000 and 4000, and the
  // network failure goes on to 8000 while the page shown changes.
  EXPECT_EQ(delays(), std::vector<int>{8000});
}

TEST_F(Recovery, TryAgainLoadsTheFailedPageInsideTheWindow) {
  // Before any failure the service root is judged as any other URL.
  EXPECT_FALSE(navigate("https://www.tesk.app"));
  // The hook was asked and refused, because the root is not an in-app page. The size of this list
  // is the baseline for the next step.
  EXPECT_EQ(navigated.size(), 1u);

  fail("https://www.tesk.app/dashboard?tab=2");
  EXPECT_FALSE(navigate("https://www.tesk.app"));
  EXPECT_EQ(navigated.size(), 1u);  // answered without the hook, nothing handed off
  // A reload brings back the failed address with its query, /dashboard?tab=2, which the root URL
  // alone could not convey.
  EXPECT_EQ(window->calls.back(), "reload");
  EXPECT_TRUE(app.opener.opened.empty());

  // Any other target from the offline page is the hook's to judge.
  EXPECT_FALSE(navigate("https://www.tesk.app/pricing"));
  EXPECT_EQ(navigated.back(), "https://www.tesk.app/pricing");

  // Once the page is back, the root is the hook's again.
  EXPECT_TRUE(navigate("https://www.tesk.app/dashboard?tab=2"));
  // The trailing slash makes no difference: the parser gives both spellings of the root the same
  // serialized form. What changed is the state, as the allowed navigation ended the recovery.
  EXPECT_FALSE(navigate("https://www.tesk.app/"));
  EXPECT_EQ(navigated.back(), "https://www.tesk.app/");
}

TEST_F(Recovery, NetworkComingBackChecksAtOnce) {
  for (auto& h : app.network_handlers) h();
  // A network change with no failure pending must not reload a page that is working.
  EXPECT_TRUE(window->calls.empty());  // nothing to recover
  fail("https://www.tesk.app/auth");
  for (auto& h : app.network_handlers) h();
  // The reload comes without running the scheduled task, so a returning network does not have to
  // wait out the delay.
  EXPECT_EQ(window->calls.back(), "reload");
}

TEST_F(Recovery, OtherFailuresKeepThePageOrHandOff) {
  fail("https://www.tesk.app/auth", LoadError::cancelled);
  fail("http://[::1");
  fail("https://www.tesk.app/auth", LoadError::other);
  // A stopped load, an address that does not parse and an unspecified error all leave the window
  // untouched. The next failure is a valid outside address, handed to the system browser with
  // query and fragment intact.
  EXPECT_TRUE(window->calls.empty());
  fail("http://127.0.0.2:1/x?a=1#b");
  EXPECT_EQ(app.opener.opened, std::vector<std::string>{"http://127.0.0.2:1/x?a=1#b"});
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(app.scheduled.empty());
}

TEST_F(Recovery, CrashesReloadThenTheOfflinePageWaitsForTheUser) {
  crash();
  crash();
  // The real clock is used here, so the three crashes fall well within a minute. Two reload, and
  // the third brings the offline page.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"reload", "reload"}));
  crash();
  EXPECT_EQ(window->calls.back(), SHOW_OFFLINE_PAGE);
  EXPECT_TRUE(app.scheduled.empty());  // no reload loop: the user decides
  for (auto& h : app.network_handlers) h();
  // Still the two reloads and the offline page. After repeated crashes a returning network does
  // not trigger a retry, in contrast to a failed load, since the connection was not the cause.
  EXPECT_EQ(window->calls.size(), 3u);

  EXPECT_FALSE(navigate("https://www.tesk.app"));  // Try again
  // Here the page is loaded by its address, the one reported with the crash, where a failed load
  // is retried with a reload.
  EXPECT_EQ(window->calls.back(), "load_url https://www.tesk.app/dashboard");
  EXPECT_TRUE(navigate("https://www.tesk.app/dashboard"));
  // One crash after the retry reloads again. Had the earlier three still counted, this would have
  // gone straight back to the offline page.
  crash();  // counted afresh
  EXPECT_EQ(window->calls.back(), "reload");
  hooks.on_web_process_terminated({WebProcessEnd::ended_on_request, "https://www.tesk.app/dashboard"});
  EXPECT_EQ(window->calls.back(), "reload");
  // The five calls are two reloads, the offline page, the load and one more reload. The process
  // that ended on request added none.
  EXPECT_EQ(window->calls.size(), 5u);
}

TEST_F(Recovery, AHungPageTheUserReloadedIsNotCountedAsACrash) {
  crash();
  for (int i = 0; i < 3; ++i)
    hooks.on_web_process_terminated({WebProcessEnd::unresponsive, "https://www.tesk.app/dashboard"});
  crash();
  // One crash, three unresponsive ends and a second crash give five reloads. If the unresponsive
  // ends counted, the offline page would have appeared before the fifth event.
  EXPECT_EQ(window->calls, (std::vector<std::string>(5, "reload")));
  crash();  // the third crash within the minute
  EXPECT_EQ(window->calls.back(), SHOW_OFFLINE_PAGE);
}

TEST_F(Recovery, ACrashUnderTheOfflinePageShowsItAgain) {
  fail("https://www.tesk.app/news/4");
  crash();
  // A reload is not used here although this is the first crash, because the offline page was on
  // display and is simply shown again.
  EXPECT_EQ(window->calls, (std::vector<std::string>{SHOW_OFFLINE_PAGE, SHOW_OFFLINE_PAGE}));
  EXPECT_FALSE(navigate("https://www.tesk.app"));
  // The address is the page that failed to load, /news/4, not the dashboard that the crash event
  // names. The crash must not overwrite what "Try again" returns to.
  EXPECT_EQ(window->calls.back(), "load_url https://www.tesk.app/news/4");
}

TEST_F(Recovery, NothingHappensWithoutTheMainWindow) {
  // The fixture's shared pointer keeps the fake window alive after closing, so its calls can still
  // be read. With no main window to be found, neither event may schedule a check that would have
  // nothing to act on.
  app.close_window("main");
  fail("https://www.tesk.app/auth");
  crash();
  EXPECT_TRUE(app.scheduled.empty());
  EXPECT_TRUE(window->calls.empty());
}

}  // namespace
}  // namespace tesk
