#pragma once

// One press of a mouse side button, one step through history. An engine may move back or
// forward by itself when the button is pressed over the page, and the window also gets the
// button's command; which of the two comes first is not fixed, and the engine's move does not
// say which way it goes. A backend reports both and carries out the answers.

#include <chrono>
#include <deque>

namespace tesk::platform {

// The engine's move and the window's command of one press arrive this close together.
inline constexpr std::chrono::milliseconds SAME_PRESS{500};

class SideButtonSteps {
 public:
  using Clock = std::chrono::steady_clock;
  // The window got a side button's command: whether it moves history itself.
  bool window_command(Clock::time_point now);
  // The engine started a back or forward navigation that nothing of the shell asked for:
  // whether it may go on.
  bool engine_moved(Clock::time_point now);

 private:
  // Takes the earliest report made within SAME_PRESS of `now`, if there is one.
  static bool take(std::deque<Clock::time_point>& reports, Clock::time_point now);
  std::deque<Clock::time_point> by_window_;  // steps the window took that no engine move has matched
  std::deque<Clock::time_point> by_engine_;  // steps the engine took that no command has matched
};

}  // namespace tesk::platform
