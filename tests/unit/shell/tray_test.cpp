/*
 * Covers the tray icon: what it is built from, its place in setup_shell and what its menu does.
 * The build tests call build_tray on an application that has not been set up, while the menu tests
 * run the whole setup first to have a main window to act on. A menu event reaches the handler as
 * an identifier and ends in calls on the main window, in an exit request on the application, or in
 * nothing; the fake records both kinds of effect.
 */
#include "integration/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/shell_config.hpp"
#include "setup_shell.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::testing::FakeApplication;
using testing::real_config;

TEST(BuildTray, BuildsTheIconWithTheDefaultWindowIconAndTwoItems) {
  FakeApplication app(real_config());
  // No setup_shell before this: the tray needs the configuration but no window.
  ASSERT_TRUE(build_tray(platform::AppHandle(app)));
  ASSERT_EQ(app.trays.size(), 1u);
  const platform::TrayIconDefinition& tray = app.trays.front();

  EXPECT_EQ(tray.id, "tesk-tray");
  EXPECT_EQ(tray.tooltip, "Tesk");
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_TRUE(tray.on_menu_event);

  const Image& expected = *app.config().default_window_icon;
  EXPECT_EQ(tray.icon.width, expected.width);
  EXPECT_EQ(tray.icon.height, expected.height);
  // Compares length and content, so the tray may hold its own copy of the pixels.
  EXPECT_TRUE(std::ranges::equal(tray.icon.rgba, expected.rgba));

  // Fatal, because the loop below indexes both items.
  ASSERT_EQ(tray.menu.size(), 2u);
  const std::pair<const char*, const char*> items[] = {{"show", "Show Tesk"}, {"quit", "Quit Tesk"}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(tray.menu[i].id, items[i].first);
    EXPECT_EQ(tray.menu[i].text, items[i].second);
    EXPECT_TRUE(tray.menu[i].enabled);
    EXPECT_FALSE(tray.menu[i].accelerator);
  }
}

TEST(BuildTray, FailsWithoutADefaultWindowIconAndBuildsNothing) {
  ShellConfig config = real_config();
  config.default_window_icon.reset();
  FakeApplication app(std::move(config));
  auto status = build_tray(platform::AppHandle(app));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no default window icon configured");
  EXPECT_TRUE(app.trays.empty());
}

TEST(BuildTray, ReturnsThePlatformsError) {
  FakeApplication app(real_config());
  app.tray_failure = "the notification area is gone";
  auto status = build_tray(platform::AppHandle(app));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "the notification area is gone");
}

TEST(SetupShell, FailsAfterTheWindowWasShownWhenTheDefaultIconIsMissing) {
  ShellConfig config = real_config();
  config.default_window_icon.reset();
  FakeApplication app(std::move(config));
  auto status = setup_shell(platform::AppHandle(app));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no default window icon configured");
  // The entry is there although setup failed: the window is built before the icon is asked for, so
  // this error can leave a window behind.
  EXPECT_EQ(app.log, std::vector<std::string>{"main: built"});
  EXPECT_TRUE(app.trays.empty());
}

TEST(SetupShell, BuildsTheTrayAsItsLastStep) {
  FakeApplication app(real_config());
  ASSERT_TRUE(setup_shell(platform::AppHandle(app)));
  EXPECT_EQ(app.trays.size(), 1u);
}

TEST(HandleTrayMenuEvent, ActsOnlyOnTheExactIdentifiers) {
  const std::vector<std::string> show = {"show", "unminimize", "set_focus"};
  struct Case {
    const char* id;
    std::vector<std::string> window_calls;
    std::vector<int> exits;
  };
  // Identifiers are compared whole and with their case, so "Show" and "show " do nothing.
  // "tesk-tray" names the icon itself, not one of its items. The last column holds exit codes:
  // "quit" asks once for code 0 and leaves the window alone.
  const Case cases[] = {
      {"show", show, {}},
      {"quit", {}, {0}},
      {"Show", {}, {}},
      {"QUIT", {}, {}},
      {"show ", {}, {}},
      {" quit", {}, {}},
      {"", {}, {}},
      {"tesk-tray", {}, {}},
      {"hide", {}, {}},
  };
  for (const auto& c : cases) {
    // A new application for each row, since recorded calls and exit requests would otherwise add
    // up from row to row.
    FakeApplication app(real_config());
    ASSERT_TRUE(setup_shell(platform::AppHandle(app)));
    // Taken from the finished tray, so the rows also test that setup connected the handler; the
    // next test calls the function directly.
    auto handler = app.trays.front().on_menu_event;
    ::testing::internal::CaptureStderr();
    handler(platform::AppHandle(app), platform::MenuEvent{c.id});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.id;
    EXPECT_EQ(app.window("main")->calls, c.window_calls) << c.id;
    EXPECT_EQ(app.exit_requests, c.exits) << c.id;
  }
}

TEST(HandleTrayMenuEvent, ShowWithoutAMainWindowDoesNothing) {
  FakeApplication app(real_config());
  ASSERT_TRUE(setup_shell(platform::AppHandle(app)));
  // Kept from before the close, so that its calls can still be read at the end.
  const auto closed = app.window("main");
  app.close_window("main");
  platform::WindowBuilder other;
  other.definition.label = "other";
  ASSERT_TRUE(app.build_window(std::move(other)));
  // Copied after the other window was built, so that the entries made up to here do not count as a
  // change.
  const auto log = app.log;

  ::testing::internal::CaptureStderr();
  handle_tray_menu_event(platform::AppHandle(app), platform::MenuEvent{"show"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // silent
  EXPECT_EQ(app.log, log);  // no window, closed or other, was shown, unminimized or focused
  EXPECT_TRUE(closed->calls.empty());
  EXPECT_TRUE(app.exit_requests.empty());
}

}  // namespace
}  // namespace tesk
