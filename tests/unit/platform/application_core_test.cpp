/*
 * Drives ApplicationCore through a backend without windows or programs, so only the shared logic
 * is tested: which facilities start, how a second launch is passed on and how often setup runs.
 * Bare supplies the toolkit methods as stubs and gives the core a factory for NoPrograms. The
 * tests describe what they need in an ApplicationPlan, then look at the accessors, the returned
 * status or what the callbacks recorded.
 */
#include "core/application_core.hpp"

#include <gtest/gtest.h>

#include "core/opener_check.hpp"
#include "test_support.hpp"

namespace tesk::platform {
namespace {

// A system with no programs at all.
struct NoPrograms final : SystemOpener {
  void open(std::string, BrowserOpener::Failed) override {}
  std::optional<std::string> program_for(std::string_view) override { return std::nullopt; }
  // Drops the question without calling back, so code that waits for an answer gets none here.
  void ask(const OpenQuestion&, std::function<void(bool)>) override {}
};

// The smallest backend: the core with nothing of a toolkit.
class Bare final : public ApplicationCore {
 public:
  Bare(ApplicationPlan plan, ShellConfig config)
      : ApplicationCore(std::move(plan), std::move(config), [] { return std::make_unique<NoPrograms>(); }) {}
  // Returns an error rather than an empty pointer, so a request for a window shows up as a
  // failure.
  Result<std::shared_ptr<Window>> build_window(WindowBuilder) override { return fail("no windows here"); }
  Status build_tray(TrayIconDefinition) override { return {}; }
  // The callback is dropped, so delayed work does not run in these tests.
  void schedule(std::chrono::milliseconds, std::function<void()>) override {}
  void on_network_available(std::function<void()>) override {}
  void exit(int) override {}
};

TEST(ApplicationCore, StartsOnlyTheRegisteredFacilities) {
  Bare none({}, tesk::testing::real_config());
  EXPECT_FALSE(none.single_instance());
  EXPECT_EQ(none.deep_links(), nullptr);
  EXPECT_EQ(none.browser_opener(), nullptr);

  ApplicationPlan plan;
  plan.facilities = {SingleInstanceFacility{}, DeepLinkFacility{}, BrowserOpenerFacility{}};
  Bare all(std::move(plan), tesk::testing::real_config());
  EXPECT_TRUE(all.single_instance());
  EXPECT_NE(all.deep_links(), nullptr);
  EXPECT_NE(all.browser_opener(), nullptr);
}

TEST(ApplicationCore, HandsASecondLaunchsLinkOnBeforeTheCallback) {
  // Declared before app, so it outlives the callbacks that refer to it.
  std::vector<std::string> events;
  ApplicationPlan plan;
  plan.facilities = {SingleInstanceFacility{[&](AppHandle, const std::vector<std::string>& argv, const std::string& cwd) {
                       events.push_back("second launch " + argv.back() + " in " + cwd);
                     }},
                     DeepLinkFacility{}};
  Bare app(std::move(plan), tesk::testing::real_config());
  app.deep_links()->on_open_url([&](const std::vector<url::Url>& urls) {
    events.push_back("open " + std::string(urls.front().href()));
  });
  // The first launch carries no link, so it adds nothing to events.
  app.take_command_line({"tesk"});
  // One launch gives two events, the link first. The launch after it has no link and reaches only
  // the callback.
  app.second_launch({"tesk", "tesk://open?path=/news"}, "/home/u");
  app.second_launch({"tesk", "--unknown"}, "/");
  EXPECT_EQ(events, (std::vector<std::string>{"open tesk://open?path=/news",
                                              "second launch tesk://open?path=/news in /home/u",
                                              "second launch --unknown in /"}));
}

TEST(ApplicationCore, RunsSetupOnceAndReturnsItsError) {
  int runs = 0;
  ApplicationPlan plan;
  plan.setup = [&](AppHandle) -> Status {
    ++runs;
    return fail("no window is configured");
  };
  Bare app(std::move(plan), tesk::testing::real_config());
  const auto first = app.run_setup();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "no window is configured");
  // The second call reports success without running setup again, so the error can be seen only in
  // the first result.
  EXPECT_TRUE(app.run_setup());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tesk::platform
