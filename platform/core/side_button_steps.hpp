#pragma once

// One press of a mouse side button, one step through history. An engine may move back or
// forward by itself when the button is pressed over the page, and the window also gets the
// button's command; which of the two comes first is not fixed, and the engine's move does not
// say which way it goes. A move within one document (a single-page app's history) cannot be
// stopped once the engine makes it, so the window does not act on a command at once: it waits
// ENGINE_WAIT for the engine's own move, and moves itself only if none came.

#include <chrono>
#include <cstdint>
#include <deque>

namespace tesk::platform {

// The engine's move and the window's command of one press arrive this close together.
inline constexpr std::chrono::milliseconds SAME_PRESS{500};
// How long a window command waits for the engine's own move of the same press.
inline constexpr std::chrono::milliseconds ENGINE_WAIT{300};
static_assert(ENGINE_WAIT < SAME_PRESS);

class SideButtonSteps {
 public:
  using Clock = std::chrono::steady_clock;
  using Press = std::uint64_t;
  // The window got a side button's command. 0 when the engine has already moved for it;
  // otherwise the press, which the window carries out after ENGINE_WAIT if window_due says so.
  Press window_command(Clock::time_point now);
  // The press's wait is over: whether the window moves history itself.
  bool window_due(Press press, Clock::time_point now);
  // The engine moved back or forward (or within the document) and nothing of the shell asked
  // for it: whether the move may go on. A move within a document goes on whatever the answer.
  bool engine_moved(Clock::time_point now);

 private:
  struct Waiting {
    Press press;
    Clock::time_point at;
  };
  // Takes the earliest report made within SAME_PRESS of `now`, if there is one.
  static bool take(std::deque<Clock::time_point>& reports, Clock::time_point now);
  Press next_ = 1;
  std::deque<Waiting> waiting_;               // commands waiting for the engine's move
  std::deque<Clock::time_point> by_window_;  // steps the window took that no engine move has matched
  std::deque<Clock::time_point> by_engine_;  // steps the engine took that no command has matched
};

}  // namespace tesk::platform
