#include "core/side_button_steps.hpp"

namespace tesk::platform {

bool SideButtonSteps::take(std::deque<Clock::time_point>& reports, Clock::time_point now) {
  while (!reports.empty() && now - reports.front() > SAME_PRESS) reports.pop_front();
  if (reports.empty()) return false;
  reports.pop_front();
  return true;
}

bool SideButtonSteps::window_command(Clock::time_point now) {
  // The engine has already moved for this press.
  if (take(by_engine_, now)) return false;
  by_window_.push_back(now);
  return true;
}

bool SideButtonSteps::engine_moved(Clock::time_point now) {
  // The window has already moved for this press: a second step would skip a page.
  if (take(by_window_, now)) return false;
  by_engine_.push_back(now);
  return true;
}

}  // namespace tesk::platform
