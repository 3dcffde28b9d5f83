#include "integration/deep_link_routing.hpp"

#include <gtest/gtest.h>

#include "integration/deep_link_intake.hpp"
#include "config/shell_config.hpp"
#include "setup_shell.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::testing::FakeApplication;
using testing::parse;
using testing::real_config;
using Calls = std::vector<std::string>;

const Calls SHOWN = {"show", "unminimize", "set_focus"};

Calls loaded_then_shown(const std::string& href) {
  Calls calls = {"load_url " + href};
  calls.insert(calls.end(), SHOWN.begin(), SHOWN.end());
  return calls;
}

std::string diagnostic(const std::string& link) {
  return "[tesk] ignoring deep link with no usable destination: " + link + "\n";
}

class Routing : public ::testing::Test {
 protected:
  FakeApplication app{real_config()};
  platform::AppHandle handle{app};
  void SetUp() override {
    ASSERT_TRUE(setup_shell(handle));
    calls().clear();
  }
  Calls& calls() { return app.window("main")->calls; }

  // Routes through `route` and returns what reached standard error.
  template <class F>
  std::string stderr_of(F route) {
    ::testing::internal::CaptureStderr();
    route();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Routing, EachOutcomeLoadsOrReportsAndAlwaysSurfacesTheWindow) {
  struct Case {
    const char* link;
    const char* loaded;  // nullptr: the diagnostic instead of a load
  };
  const Case cases[] = {
      {"tesk://open?path=/watchlist", "https://www.tesk.app/watchlist"},
      {"tesk://auth-callback?code=x1&state=s", "https://www.tesk.app/auth/callback?code=x1"},
      // Not an in-app page: the router loads it, the navigation policy then hands it off.
      {"tesk://open?path=/pricing", "https://www.tesk.app/pricing"},
      {"tesk://open?path=//tesk.app/news", "https://tesk.app/news"},
      // Untrusted destinations and unusable links, each reported with the text as given.
      {"tesk://open?path=//evil.example/x", nullptr},
      {"tesk://open?path=/\\evil.example/x", nullptr},
      {"tesk://nowhere?path=/watchlist", nullptr},
      {"TESK://Nowhere  ", nullptr},
      {"not a url at all", nullptr},
      {"tesk://auth-callback?state=only", nullptr},
  };
  for (const Case& c : cases) {
    calls().clear();
    const std::string err = stderr_of([&] { route_deep_link(handle, c.link); });
    if (c.loaded != nullptr) {
      EXPECT_EQ(err, "") << c.link;
      EXPECT_EQ(calls(), loaded_then_shown(c.loaded)) << c.link;
    } else {
      EXPECT_EQ(err, diagnostic(c.link)) << c.link;
      EXPECT_EQ(calls(), SHOWN) << c.link;
    }
  }
  EXPECT_TRUE(app.opener.opened.empty());
}

TEST_F(Routing, AFailedLoadIsNotReportedAndTheWindowStillComesForward) {
  app.window("main")->failures = {{"load_url", "refused"}};
  EXPECT_EQ(stderr_of([&] { route_deep_link(handle, "tesk://open?path=/news"); }), "");
  EXPECT_EQ(calls(), loaded_then_shown("https://www.tesk.app/news"));
}

TEST_F(Routing, WithoutAMainWindowNothingHappensNotEvenTheDiagnostic) {
  auto main = app.window("main");
  app.close_window("main");
  const std::string err = stderr_of([&] {
    route_deep_link(handle, "tesk://open?path=/news");
    route_deep_link(handle, "tesk://nowhere");
    app.links.raise({parse("tesk://open?path=/news")});
    on_second_launch(handle, {"tesk-desktop"}, "/");
  });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(main->calls.empty());
}

TEST_F(Routing, TheListenerRoutesEveryLinkOfAnEventInOrderAsSerialized) {
  ASSERT_EQ(app.links.handlers.size(), 1u);
  const std::string err = stderr_of([&] {
    app.links.raise({parse("tesk://open?path=/news"), parse("TESK://Nowhere"), parse("tesk://open?path=/alerts")});
  });
  // The router sees the parser's serialization: scheme in lower case, host as written.
  EXPECT_EQ(err, diagnostic("tesk://Nowhere"));
  Calls expected = loaded_then_shown("https://www.tesk.app/news");
  expected.insert(expected.end(), SHOWN.begin(), SHOWN.end());
  const Calls alerts = loaded_then_shown("https://www.tesk.app/alerts");
  expected.insert(expected.end(), alerts.begin(), alerts.end());
  EXPECT_EQ(calls(), expected);
}

TEST_F(Routing, ASecondLaunchOnlySurfacesTheWindow) {
  on_second_launch(handle, {"tesk-desktop", "tesk://open?path=/news"}, "/tmp");
  EXPECT_EQ(calls(), SHOWN);
}

// Setup routes the start-up link once the window exists, before anything else reaches it.
TEST(StartupDeepLink, OnlyTheFirstCurrentLinkIsRoutedAndAFailedQueryRoutesNothing) {
  struct Case {
    std::optional<std::vector<std::string>> links;
    std::optional<std::string> failure;
    Calls expected;  // after "built"
  };
  const Case cases[] = {
      {std::vector<std::string>{"tesk://open?path=/news", "tesk://open?path=/alerts"}, std::nullopt,
       loaded_then_shown("https://www.tesk.app/news")},
      {std::vector<std::string>{}, std::nullopt, {}},
      {std::nullopt, std::nullopt, {}},
      {std::vector<std::string>{"tesk://open?path=/news"}, "the facility is gone", {}},
  };
  for (const Case& c : cases) {
    FakeApplication app(real_config());
    if (c.links) {
      app.links.links.emplace();
      for (const auto& link : *c.links) app.links.links->push_back(parse(link));
    }
    app.links.failure = c.failure;
    ASSERT_TRUE(setup_shell(platform::AppHandle(app)));
    EXPECT_EQ(app.window("main")->calls, c.expected);
    EXPECT_EQ(app.log.front(), "main: built");
    EXPECT_EQ(app.links.handlers.size(), 1u);
  }
}

}  // namespace
}  // namespace tesk
