#include "tesk/platform/navigation_policy.hpp"

namespace tesk::platform {

PolicyAction decide_navigation_policy(const NavigationFacts& f) {
  // A target that does not parse could only end in an error page in place of the app.
  if (!f.parsed) return f.stage == PolicyStage::navigation ? PolicyAction::cancel : PolicyAction::proceed;
  if (f.stage == PolicyStage::response) {
    if (!f.main_frame_main_resource || f.already_allowed) return PolicyAction::proceed;
    return PolicyAction::ask_hook;
  }
  // Loads the application asked for, and gestures in the top document, are top-level for
  // sure: decide them before a single request leaves the shell.
  if (f.requested_by_shell) return PolicyAction::ask_hook;
  if (f.user_gesture && !f.recent_frame_gesture) return PolicyAction::ask_hook;
  // Anything else may target a frame. http(s) runs until its response says which frame;
  // schemes the engine shows itself (about:blank, data:) stay in whatever frame they target.
  if (f.http_family || f.engine_scheme) return PolicyAction::proceed;
  // The rest (mailto:, tel:, tesk:, …) produce no response and could only be handed to
  // another program; a frame must never do that, so without a top-level gesture, drop it.
  return PolicyAction::cancel;
}

bool is_new_window_gesture(bool control, bool shift, unsigned mouse_button) {
  return control || shift || mouse_button == 2;
}

}  // namespace tesk::platform
