#pragma once

// When a backend may ask the shell's navigation hook about a navigation. The hook must see
// top-level navigations only, but some engines (WebKitGTK) report frame navigations through
// the same channel without saying which frame they target; only their response stage names
// the main frame. These rules pick, for each report, whether to ask now, later, or never.

#include <cstdint>

namespace tesk::platform {

enum class PolicyStage {
  navigation,  // before any request is sent
  response,    // the response's headers arrived, nothing is shown yet
};

// What the top document itself said about the user's latest input: the backend watches
// trusted activations (clicks, key presses, form submissions) in the top document only, so a
// gesture it did not see happened in a frame. Frames cannot fake this: events they dispatch
// are untrusted, and a frame whose scripts are disabled needs no script of ours to be known.
enum class TopActivation {
  none,           // no activation in the top document since the latest input: a frame's gesture
  targets_top,    // the activated link or form leads to this URL in the top document
  targets_frame,  // the activated link or form leads to this URL in a named frame
  other,          // something else was activated there; its scripts may be navigating
};

struct NavigationFacts {
  PolicyStage stage = PolicyStage::navigation;
  bool parsed = true;              // the target parses as a URL
  bool http_family = true;         // http or https: such loads reach the response stage
  bool engine_scheme = false;      // another scheme the engine loads itself (about, data, …)
  bool local_file = false;         // file:, whatever asks for it (a dropped file, a link, a script)
  bool user_gesture = false;       // a click or key press started it
  bool requested_by_shell = false; // a load the application itself asked for
  TopActivation top_activation = TopActivation::none;
  bool main_frame_main_resource = false;  // response stage: the top-level document itself
  bool already_allowed = false;    // the hook allowed this very URL earlier in the same load
  // The engine redirects the top-level document's own load here; the redirected request
  // has not left yet.
  bool top_level_redirect = false;
  // The engine reports top-level navigations only (frames have events of their own).
  bool top_level_known = false;
  // The top document's report of this input may still be on its way.
  bool report_may_follow = false;
};

enum class PolicyAction {
  proceed,   // let the engine go on without asking (now or ever)
  ask_hook,  // ask the navigation hook and apply its answer
  cancel,    // drop it without asking: it may be a frame's, and could only leave the shell
  refuse_file,  // cancel it and say so: a local file is neither shown nor handed to a program
  await_report,  // only the top document's report can let it through: decide once it is in
};

PolicyAction decide_navigation_policy(const NavigationFacts& facts);

// A click with Ctrl or Shift held, or with the middle button, asks for a new window.
bool is_new_window_gesture(bool control, bool shift, unsigned mouse_button);

// Pop-up blocking: at most one new-window request is let through per user input. Inputs are
// numbered by the backend as they arrive; the first request of an input passes, the others
// are dropped, and the first drop of each burst is to be reported.
class NewWindowGate {
 public:
  enum class Verdict { pass, drop_and_report, drop };
  Verdict admit(std::uint64_t input);

 private:
  bool used_ = false;
  bool reported_ = false;
  std::uint64_t input_ = 0;
};

}  // namespace tesk::platform
