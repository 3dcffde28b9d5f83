#pragma once

// When a backend may ask the shell's navigation hook about a navigation. The hook must see
// top-level navigations only, but some engines (WebKitGTK) report frame navigations through
// the same channel without saying which frame they target; only their response stage names
// the main frame. These rules pick, for each report, whether to ask now, later, or never.

namespace tesk::platform {

enum class PolicyStage {
  navigation,  // before any request is sent
  response,    // the response's headers arrived, nothing is shown yet
};

struct NavigationFacts {
  PolicyStage stage = PolicyStage::navigation;
  bool parsed = true;              // the target parses as a URL
  bool http_family = true;         // http or https: such loads reach the response stage
  bool engine_scheme = false;      // another scheme the engine loads itself (about, data, …)
  bool user_gesture = false;       // a click or key press started it
  bool requested_by_shell = false; // a load the application itself asked for
  bool recent_frame_gesture = false;  // a frame (not the top document) just saw a user gesture
  bool main_frame_main_resource = false;  // response stage: the top-level document itself
  bool already_allowed = false;    // the hook allowed this very URL earlier in the same load
};

enum class PolicyAction {
  proceed,   // let the engine go on without asking (now or ever)
  ask_hook,  // ask the navigation hook and apply its answer
  cancel,    // drop it without asking: it may be a frame's, and could only leave the shell
};

PolicyAction decide_navigation_policy(const NavigationFacts& facts);

// A click with Ctrl or Shift held, or with the middle button, asks for a new window.
bool is_new_window_gesture(bool control, bool shift, unsigned mouse_button);

}  // namespace tesk::platform
