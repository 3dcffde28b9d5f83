#include "core/side_button_steps.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;
using Clock = SideButtonSteps::Clock;

// One report: the window's command ('w'), the end of the earliest command's wait ('d'), or
// the engine's own move ('e'), and when.
struct Report {
  char by;
  std::chrono::milliseconds at;
  bool answer;  // the command waits / the window moves / the engine's move may go on
};

TEST(SideButtonSteps, EachPressMovesOneStepWhicheverComesFirst) {
  struct Case {
    std::string what;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"the engine first", {{'e', 0ms, true}, {'w', 5ms, false}}},
      {"the window first: the engine's move is the step", {{'w', 0ms, true}, {'e', 5ms, true}, {'d', 300ms, false}}},
      {"the engine slower than the wait is stopped", {{'w', 0ms, true}, {'d', 300ms, true}, {'e', 400ms, false}}},
      {"only the window sees it (the title bar)",
       {{'w', 0ms, true}, {'d', 300ms, true}, {'w', 800ms, true}, {'d', 1100ms, true}}},
      {"a script's own history moves", {{'e', 0ms, true}, {'e', 800ms, true}}},
      {"two quick presses, each seen twice",
       {{'e', 0ms, true}, {'w', 5ms, false}, {'w', 100ms, true}, {'e', 105ms, true}, {'d', 400ms, false}}},
      {"two quick presses the engine does not see",
       {{'w', 0ms, true}, {'w', 100ms, true}, {'d', 300ms, true}, {'d', 400ms, true}}},
      // A script's history.back() long after a press the engine never saw is not stopped.
      {"an old window step is forgotten", {{'w', 0ms, true}, {'d', 300ms, true}, {'e', 300ms + SAME_PRESS + 1ms, true}}},
      {"an old engine move is forgotten", {{'e', 0ms, true}, {'w', SAME_PRESS + 1ms, true}, {'d', 900ms, true}}},
      {"at the bound they still pair", {{'e', 0ms, true}, {'w', SAME_PRESS, false}}},
  };
  for (const Case& c : cases) {
    SideButtonSteps steps;
    std::deque<SideButtonSteps::Press> presses;
    const Clock::time_point t0{};
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      const Report& r = c.reports[i];
      bool got = false;
      if (r.by == 'w') {
        const auto press = steps.window_command(t0 + r.at);
        got = press != 0;
        if (got) presses.push_back(press);
      } else if (r.by == 'd') {
        ASSERT_FALSE(presses.empty()) << c.what;
        got = steps.window_due(presses.front(), t0 + r.at);
        presses.pop_front();
      } else {
        got = steps.engine_moved(t0 + r.at);
      }
      EXPECT_EQ(got, r.answer) << c.what << ", report " << i;
    }
  }
}

}  // namespace
}  // namespace tesk::platform
