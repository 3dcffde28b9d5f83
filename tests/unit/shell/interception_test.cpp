/*
 * Checks where a navigation or a new-window request ends up: in the main window, in the system
 * browser, or nowhere. One table of URLs drives both handlers against a fake application, whose
 * opener and main window record what reached them. The edge tests then cover a missing main
 * window, a load that fails, and the diagnostic line written when the system browser cannot be
 * opened.
 */
#include "navigation/interception.hpp"

#include <gtest/gtest.h>

#include "config/shell_config.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::NewWindowResponse;
using platform::testing::FakeApplication;
using testing::parse;
using testing::real_config;

struct InterceptionCase {
  const char* url;
  bool stays;          // handle_navigation's answer
  const char* opened;  // what reaches the system browser, or nullptr
  // Defaults to the row's own stays value, since members are initialized in order. A row spells it
  // out only where the two answers differ: about:blank, data, blob and javascript URLs may
  // navigate in place but are not loaded on a new-window request.
  bool new_window_loads = stays;  // a new-window request for it loads in the main window
};

// The hand-off gets the full serialization, query and fragment included.
// Names each case by its URL in test listings.
void PrintTo(const InterceptionCase& c, std::ostream* os) { *os << c.url; }

// The opened column holds the parsed and serialized form, not the text as typed. For "a b?q=ü" the
// space becomes %20 and ü becomes its UTF-8 bytes, %C3%BC.
const InterceptionCase INTERCEPTION_CASES[] = {
    {"https://www.tesk.app/auth", true, nullptr},
    {"https://www.tesk.app/news/1?x=1#c", true, nullptr},
    {"about:blank", true, nullptr, false},
    {"data:text/html,<h1>Sign in</h1>", true, nullptr, false},
    {"blob:https://evil.example/0b7e5d3a", true, nullptr, false},
    {"javascript:alert(document.cookie)", true, nullptr, false},
    {"http://tesk.localhost/index.html", true, nullptr},
#if defined(_WIN32)
    {"https://tesk.localhost/index.html", true, nullptr},
#else
    {"tesk-local://tesk.localhost/index.html", true, nullptr},
#endif
    {"https://www.tesk.app/pricing?plan=pro#faq", false, "https://www.tesk.app/pricing?plan=pro#faq"},
    {"https://www.tesk.app/", false, "https://www.tesk.app/"},
    {"https://example.com/a b?q=ü", false, "https://example.com/a%20b?q=%C3%BC"},
    {"mailto:team@tesk.app?subject=Hi", false, "mailto:team@tesk.app?subject=Hi"},
    {"tel:+15551234", false, "tel:+15551234"},
    {"tesk://open?path=/watchlist", false, "tesk://open?path=/watchlist"},
};

class Interception : public ::testing::TestWithParam<InterceptionCase> {
 protected:
  FakeApplication app{real_config()};
  void SetUp() override {
    platform::WindowBuilder main;
    main.definition.label = "main";
    ASSERT_TRUE(app.build_window(std::move(main)));
  }
  std::vector<std::string> opened() const { return app.opener.opened; }
  // A null entry becomes an empty list, so comparing whole lists also catches a second or
  // unexpected hand-off.
  std::vector<std::string> expected_opened() const {
    return GetParam().opened ? std::vector<std::string>{GetParam().opened} : std::vector<std::string>{};
  }
};

TEST_P(Interception, NavigationStaysOnlyOnInAppPages) {
  EXPECT_EQ(handle_navigation(platform::AppHandle(app), parse(GetParam().url)), GetParam().stays);
  EXPECT_EQ(opened(), expected_opened());
  // Staying is expressed by the return value alone. The handler must not load the URL itself, as
  // the navigation is already under way in the window.
  EXPECT_TRUE(app.window("main")->calls.empty());
}

// Only in-app pages with a host (the service's, the shell's own) load in the main window;
// hostless in-app URLs are denied with nothing loaded and nothing handed off.
TEST_P(Interception, NewWindowIsAlwaysDeniedAndInAppPagesLoadInTheMainWindow) {
  const auto target = parse(GetParam().url);
  // Denied even when the page loads: denying stops a second window, and the load in the main
  // window is a separate call made by the handler.
  EXPECT_EQ(handle_new_window(platform::AppHandle(app), target, {}), NewWindowResponse::deny);
  EXPECT_EQ(opened(), expected_opened());
  const std::vector<std::string> loads =
      GetParam().new_window_loads ? std::vector<std::string>{"load_url " + std::string(target.href())}
                       : std::vector<std::string>{};
  EXPECT_EQ(app.window("main")->calls, loads);  // never shown, restored or focused
}

// Runs both parameterized tests once for each table row, with a new fake application each time, so
// no record leaks from one URL to the next.
INSTANTIATE_TEST_SUITE_P(Table, Interception, ::testing::ValuesIn(INTERCEPTION_CASES));

// No window is built here. The in-app page has nowhere to load, and it must not fall through to
// the system browser either.
TEST(InterceptionEdges, NewWindowForInAppPageWithoutMainWindowDoesNothing) {
  FakeApplication app{real_config()};
  EXPECT_EQ(handle_new_window(platform::AppHandle(app), parse("https://www.tesk.app/news/1"), {}),
            NewWindowResponse::deny);
  EXPECT_TRUE(app.opener.opened.empty());
  EXPECT_TRUE(app.log.empty());
}

TEST(InterceptionEdges, FailedLoadIsDroppedSilently) {
  FakeApplication app{real_config()};
  platform::WindowBuilder main;
  main.definition.label = "main";
  ASSERT_TRUE(app.build_window(std::move(main)));
  // Makes the fake window's load_url report an error. The request is still denied and nothing is
  // printed, unlike a refused hand-off, which writes a line.
  app.window("main")->failures["load_url"] = "queue full";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(handle_new_window(platform::AppHandle(app), parse("https://www.tesk.app/news/1"), {}),
            NewWindowResponse::deny);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BrowserHandoff, RefusalWritesOneDiagnosticLineAndTheNavigationStaysCancelled) {
  FakeApplication app{real_config()};
  // The opener now reports this text as its error. The navigation must still be answered with
  // false, or the window would load an outside page because the browser did not open.
  app.opener.failure = "No application is registered as handling this file";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(handle_navigation(platform::AppHandle(app), parse("https://example.com/a?b=c#d")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tesk] could not open https://example.com/a?b=c#d in the system browser: "
            "No application is registered as handling this file\n");
}

TEST(BrowserHandoff, TheLineCutsALongUrlAtTwoHundredCharacters) {
  FakeApplication app{real_config()};
  app.opener.failure = "refused";
  // The prefix is 20 characters, so the URL has 320. The line keeps the first 200, which is the
  // prefix and 180 a's, followed by an ellipsis.
  const std::string url = "https://example.com/" + std::string(300, 'a');
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(handle_navigation(platform::AppHandle(app), parse(url)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tesk] could not open " + url.substr(0, 200) + "\u2026 in the system browser: refused\n");
}

TEST(BrowserHandoff, SuccessWritesNothing) {
  FakeApplication app{real_config()};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(handle_navigation(platform::AppHandle(app), parse("https://example.com/")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The quiet result is not a skipped hand-off: the opener did receive the URL, exactly once.
  EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace tesk
