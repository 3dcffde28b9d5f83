/*
 * Checks the plan that the shell hands to the platform, and how the process ends: its exit status
 * and the exact text on stderr. The plan is inspected as a plain value. The other tests start the
 * shell inside EXPECT_EXIT, so that a child process ends and not the test run.
 */
#include "startup.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tesk {
namespace {

using platform::testing::fake_run;

// The fake platform ends the process the way the real one does, so these are death tests.
// Every failure text checked here is the shell's own: the platform only returns the error.
class Startup : public ::testing::Test {
 protected:
  // In this style the child starts the test program anew and repeats the test up to its
  // EXPECT_EXIT, so what was set before it, such as fake_run(), holds in the child as well.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // fake_run() is shared between tests, so a build_error left in it would fail the next start.
  void TearDown() override { fake_run() = {}; }
};

TEST_F(Startup, RegistersFacilitiesInOrderWithBothHandlers) {
  const platform::ApplicationPlan plan = shell_application_plan();
  ASSERT_EQ(plan.facilities.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<platform::SingleInstanceFacility>(plan.facilities[0]));
  EXPECT_TRUE(std::get<platform::SingleInstanceFacility>(plan.facilities[0]).on_second_launch);
  EXPECT_TRUE(std::holds_alternative<platform::DeepLinkFacility>(plan.facilities[1]));
  EXPECT_TRUE(std::holds_alternative<platform::BrowserOpenerFacility>(plan.facilities[2]));
  EXPECT_TRUE(plan.on_window_event);
  EXPECT_TRUE(plan.setup);
}

TEST_F(Startup, BuildFailureIsReportedWithStatus101) {
  fake_run().build_error = platform::Error{"cannot open the display"};
  char arg0[] = "tesk-desktop";
  char* argv[] = {arg0, nullptr};
  EXPECT_EXIT(std::exit(start_shell(1, argv, embedded_assets())), ::testing::ExitedWithCode(101),
              "^failed to start the Tesk desktop shell: cannot open the display\n$");
}

TEST_F(Startup, SetupFailureWithoutWindowDefinitionEndsWithStatus101) {
  ShellConfig config = testing::real_config();
  config.windows.clear();
  EXPECT_EXIT(std::exit(run_shell(shell_application_plan(), std::move(config), 0, nullptr)),
              ::testing::ExitedWithCode(101),
              "^failed to set up the Tesk desktop shell: no window is configured in the application configuration\n$");
}

TEST_F(Startup, SetupFailureWithoutDefaultWindowIconEndsWithStatus101) {
  ShellConfig config = testing::real_config();
  config.default_window_icon.reset();
  EXPECT_EXIT(std::exit(run_shell(shell_application_plan(), std::move(config), 0, nullptr)),
              ::testing::ExitedWithCode(101),
              "^failed to set up the Tesk desktop shell: no default window icon configured\n$");
}

TEST_F(Startup, SuccessfulSetupRunsAndEndsWithStatus0) {
  char arg0[] = "tesk-desktop";
  char* argv[] = {arg0, nullptr};
  // There is no std::exit here: on success the process must end inside start_shell, and a call
  // that returned would fail the test. The pattern asks for an empty stderr.
  EXPECT_EXIT(start_shell(1, argv, embedded_assets()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tesk
