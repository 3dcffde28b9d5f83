#include "tesk/platform/navigation_policy.hpp"

namespace tesk::platform {

PolicyAction decide_navigation_policy(const NavigationFacts& f) {
  if (!f.parsed) return PolicyAction::proceed;
  if (f.stage == PolicyStage::response) {
    if (!f.main_frame_main_resource || f.already_allowed) return PolicyAction::proceed;
    return PolicyAction::ask_hook;
  }
  // Schemes other than http(s) never produce a response to judge later: decide now.
  if (!f.http_family) return PolicyAction::ask_hook;
  // Loads the application asked for, and gestures in the top document, are top-level for
  // sure: decide them before a single request leaves the shell.
  if (f.requested_by_shell) return PolicyAction::ask_hook;
  if (f.user_gesture && !f.recent_frame_gesture) return PolicyAction::ask_hook;
  // Anything else may target a frame: let it run until its response says which.
  return PolicyAction::proceed;
}

bool is_new_window_gesture(bool control, bool shift, unsigned mouse_button) {
  return control || shift || mouse_button == 2;
}

}  // namespace tesk::platform
