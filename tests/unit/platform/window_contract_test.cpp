#include "window_contract.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tesk::contract {
namespace {

// The fake runs the same rows as GTK (tests/contract) and Win32 (tests/windows), so the
// shell's unit tests rest on the meaning the real backends give each call.
TEST(WindowContract, TheFakePlatformKeepsIt) {
  platform::testing::FakeApplication app(testing::real_config());
  const url::Url unreachable = testing::parse("https://www.tesk.app/unreachable/watchlist");
  app.unreachable.insert(std::string(unreachable.href()));
  std::vector<std::string> seen;
  ASSERT_TRUE(exercise_window_contract(platform::AppHandle(app), unreachable,
                                       [&](const std::string& line) { seen.push_back(line); }));
  app.run_scheduled();
  EXPECT_EQ(seen, expected_observations(unreachable));
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

}  // namespace
}  // namespace tesk::contract
