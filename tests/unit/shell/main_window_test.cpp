/*
 * Runs the shell's setup and its window-event handling against a fake application, then checks
 * what the fake recorded. The SetupShell tests give the fake a configuration, call setup_shell and
 * read back either the builder of the window it made or the error it returned. The Presentation
 * tests start from a finished setup and compare the ordered call strings collected by the main
 * window. The application's log notes windows being built, while a window's own calls list notes
 * what was done to it afterwards.
 */
#include "config/shell_config.hpp"
#include "setup_shell.hpp"
#include "shell/desktop_marker.hpp"

#include <gtest/gtest.h>

#include "shell/presentation.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::testing::FakeApplication;
using testing::parse;
using testing::real_config;

TEST(SetupShell, BuildsTheMainWindowFromTheFirstDefinitionWithMarkerAndHooks) {
  ShellConfig config = real_config();
  // A copy of the first definition, not a reference: push_back may move the vector's elements, and
  // only the label should differ from the original.
  WindowDefinition second = config.windows.front();
  second.label = "second";
  config.windows.push_back(second);
  FakeApplication app(std::move(config));

  ASSERT_TRUE(setup_shell(platform::AppHandle(app)));

  EXPECT_EQ(app.log, std::vector<std::string>{"main: built"});  // the first definition only
  auto main = app.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->builder.definition.start_url.href(), "https://www.tesk.app/auth");
  ASSERT_EQ(main->builder.init_scripts.size(), 1u);
  EXPECT_EQ(main->builder.init_scripts[0].source, DESKTOP_MARKER_SCRIPT);
  EXPECT_EQ(main->builder.init_scripts[0].frames, platform::ScriptFrames::main_frame_only);

  // The hooks are the navigation rules, bound to this application.
  ASSERT_TRUE(main->builder.on_navigation && main->builder.on_new_window);
  EXPECT_TRUE(main->builder.on_navigation(parse("https://www.tesk.app/watchlist")));
  EXPECT_FALSE(main->builder.on_navigation(parse("https://example.com/")));
  // The new window is denied, but its address is not lost: the news page is loaded into the main
  // window, as the calls entry below shows. The outside address refused just above goes to the
  // opener instead, so each list ends up with exactly one entry.
  EXPECT_EQ(main->builder.on_new_window(parse("https://www.tesk.app/news/1"), {}),
            platform::NewWindowResponse::deny);
  EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(main->calls, std::vector<std::string>{"load_url https://www.tesk.app/news/1"});

  // Permissions: the policy, and the service's origins for the engine to know in advance.
  ASSERT_TRUE(main->builder.on_permission);
  const platform::PermissionRequest alerts{platform::PermissionKind::notifications,
                                           parse("https://www.tesk.app/alerts"), true};
  EXPECT_EQ(main->builder.on_permission(alerts), platform::PermissionResponse::grant);
  EXPECT_EQ(main->builder.notification_origins,
            (std::vector<std::string>{"https://www.tesk.app", "https://tesk.app"}));
}

// The script marks the page at once and again on each readystatechange. A first run that finds no
// root element yet throws inside the try, is swallowed there, and is made good by a later run.
TEST(SetupShell, MarkerScriptIsExactlyTheContractText) {
  EXPECT_EQ(DESKTOP_MARKER_SCRIPT,
            "window.__TESK_DESKTOP__ = true;(function(){function mark(){try{document.documentElement.setAttribute("
            "'data-tesk-desktop','');}catch(e){}}mark();document.addEventListener('readystatechange',mark);})();");
  EXPECT_EQ(DESKTOP_MARKER_SCRIPT.size(), 200u);
  EXPECT_EQ(FOCUS_REPLAY_SCRIPT,
            "try{window.dispatchEvent(new Event('focus'));document.dispatchEvent(new Event('visibilitychange'));}"
            "catch(e){}");
  EXPECT_EQ(FOCUS_REPLAY_SCRIPT.size(), 110u);
}

TEST(SetupShell, FailsWithoutAWindowDefinition) {
  ShellConfig config = real_config();
  config.windows.clear();
  FakeApplication app(std::move(config));
  auto status = setup_shell(platform::AppHandle(app));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "no window is configured in the application configuration");
  // An empty log shows that the missing definition is noticed before any window is built.
  EXPECT_TRUE(app.log.empty());
}

TEST(SetupShell, FailsWithThePlatformsErrorWhenTheWindowCannotBeBuilt) {
  FakeApplication app(real_config());
  app.build_window_failure = "a window labelled 'main' already exists";
  auto status = setup_shell(platform::AppHandle(app));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "a window labelled 'main' already exists");
}

// Each test gets a new fixture object and so a new application with an empty calls list. calls()
// looks the main window up every time and dereferences the result, so it must not be used once
// that window is closed.
class Presentation : public ::testing::Test {
 protected:
  FakeApplication app{real_config()};
  // A fatal failure here keeps the test body from running, so the bodies can count on a main
  // window being there.
  void SetUp() override { ASSERT_TRUE(setup_shell(platform::AppHandle(app))); }
  std::vector<std::string>& calls() { return app.window("main")->calls; }
};

TEST_F(Presentation, ShowMainWindowShowsThenRestoresThenFocuses) {
  show_main_window(platform::AppHandle(app));
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Presentation, ShowMainWindowRunsEveryStepAndStaysSilentWhenStepsFail) {
  // All three steps fail at once. Stopping at the first failure would leave just "show" in the
  // list, so the full list below proves that each step is tried whatever the one before it
  // returned.
  app.window("main")->failures = {{"show", "gone"}, {"unminimize", "gone"}, {"set_focus", "gone"}};
  ::testing::internal::CaptureStderr();
  show_main_window(platform::AppHandle(app));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Presentation, WithoutAMainWindowNeitherOperationDoesAnything) {
  // Taken before the close, because the event and the last check still need the window object when
  // the application no longer has it.
  auto main = app.window("main");
  app.close_window("main");
  ::testing::internal::CaptureStderr();
  show_main_window(platform::AppHandle(app));
  handle_window_event(*main, platform::FocusChanged{true});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(main->calls.empty());
}

TEST_F(Presentation, OnlyAFocusGainReplaysFocusIntoTheMainWindow) {
  auto main = app.window("main");
  const std::vector<platform::WindowEvent> ignored = {
      platform::FocusChanged{false}, platform::CloseRequested{}, platform::Resized{800, 600},
      platform::Destroyed{}};
  for (const auto& event : ignored) handle_window_event(*main, event);
  EXPECT_TRUE(calls().empty());

  handle_window_event(*main, platform::FocusChanged{true});
  // A second gain with no loss in between: gains are not merged, so the script is expected twice.
  handle_window_event(*main, platform::FocusChanged{true});
  const std::string replay = "evaluate_script " + std::string(FOCUS_REPLAY_SCRIPT);
  EXPECT_EQ(calls(), (std::vector<std::string>{replay, replay}));
}

TEST_F(Presentation, AFocusGainOfAnotherWindowStillTellsTheMainWindowsPage) {
  platform::WindowBuilder other;
  other.definition.label = "other";
  ASSERT_TRUE(app.build_window(std::move(other)));
  auto other_window = app.window("other");
  handle_window_event(*other_window, platform::FocusChanged{true});
  EXPECT_TRUE(other_window->calls.empty());
  // The script lands on the main window and not on the sender, so the handler must look up "main"
  // instead of using the window it was passed.
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Presentation, AClickedNotificationSurfacesTheMainWindowWhicheverWindowSentIt) {
  handle_window_event(*app.window("main"), platform::NotificationActivated{});
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));

  platform::WindowBuilder other;
  other.definition.label = "other";
  ASSERT_TRUE(app.build_window(std::move(other)));
  // Drops the entries of the first activation, so the comparison below sees only those caused by
  // the other window.
  calls().clear();
  handle_window_event(*app.window("other"), platform::NotificationActivated{});
  EXPECT_TRUE(app.window("other")->calls.empty());
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

}  // namespace
}  // namespace tesk
