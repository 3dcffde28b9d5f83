#include "core/side_button_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;
using Clock = SideButtonSteps::Clock;

// One report: the window's command ('w') or the engine's own move ('e'), and when.
struct Report {
  char by;
  std::chrono::milliseconds at;
  bool answer;  // the window moves / the engine's move may go on
};

TEST(SideButtonSteps, EachPressMovesOneStepWhicheverComesFirst) {
  struct Case {
    std::string what;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"the engine first", {{'e', 0ms, true}, {'w', 5ms, false}}},
      {"the window first", {{'w', 0ms, true}, {'e', 5ms, false}}},
      {"only the window sees it (the title bar)", {{'w', 0ms, true}, {'w', 800ms, true}}},
      {"a script's own history moves", {{'e', 0ms, true}, {'e', 800ms, true}}},
      {"two quick presses, each seen twice",
       {{'e', 0ms, true}, {'w', 5ms, false}, {'w', 100ms, true}, {'e', 105ms, false}}},
      // A script's history.back() long after a press the engine never saw is not cancelled.
      {"an old window step is forgotten", {{'w', 0ms, true}, {'e', SAME_PRESS + 1ms, true}}},
      {"an old engine move is forgotten", {{'e', 0ms, true}, {'w', SAME_PRESS + 1ms, true}}},
      {"at the bound they still pair", {{'e', 0ms, true}, {'w', SAME_PRESS, false}}},
  };
  for (const Case& c : cases) {
    SideButtonSteps steps;
    const Clock::time_point t0{};
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      const Report& r = c.reports[i];
      const bool got = r.by == 'w' ? steps.window_command(t0 + r.at) : steps.engine_moved(t0 + r.at);
      EXPECT_EQ(got, r.answer) << c.what << ", report " << i;
    }
  }
}

}  // namespace
}  // namespace tesk::platform
