#include "core/side_button_steps.hpp"

#include <algorithm>

namespace tesk::platform {

bool SideButtonSteps::take(std::deque<Clock::time_point>& reports, Clock::time_point now) {
  while (!reports.empty() && now - reports.front() > SAME_PRESS) reports.pop_front();
  if (reports.empty()) return false;
  reports.pop_front();
  return true;
}

SideButtonSteps::Press SideButtonSteps::window_command(Clock::time_point now) {
  // The engine has already moved for this press.
  if (take(by_engine_, now)) return 0;
  waiting_.push_back({next_, now});
  return next_++;
}

bool SideButtonSteps::window_due(Press press, Clock::time_point now) {
  const auto waiting = std::ranges::find(waiting_, press, &Waiting::press);
  // The engine moved for this press meanwhile.
  if (waiting == waiting_.end()) return false;
  waiting_.erase(waiting);
  by_window_.push_back(now);
  return true;
}

bool SideButtonSteps::engine_moved(Clock::time_point now) {
  // A command waiting for it: this move is that press's one step.
  if (!waiting_.empty()) {
    waiting_.pop_front();
    return true;
  }
  // The window has already moved for this press (the engine was slower than the wait): a
  // second step would skip a page.
  if (take(by_window_, now)) return false;
  by_engine_.push_back(now);
  return true;
}

}  // namespace tesk::platform
