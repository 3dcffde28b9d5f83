#include "core/navigation_policy.hpp"

namespace tesk::platform {

PolicyAction decide_navigation_policy(const NavigationFacts& f) {
  // A file dropped on the window makes the engine navigate to it; shown, it would replace the
  // app, and handed to the system it would be opened, or run. Pages' own drop zones get the
  // file without a navigation.
  if (f.parsed && f.local_file) return PolicyAction::refuse_file;
  // A target that does not parse could only end in an error page in place of the app.
  if (!f.parsed) return f.stage == PolicyStage::navigation ? PolicyAction::cancel : PolicyAction::proceed;
  if (f.stage == PolicyStage::response) {
    if (!f.main_frame_main_resource || f.already_allowed) return PolicyAction::proceed;
    return PolicyAction::ask_hook;
  }
  // Loads the application asked for, the top document's own links and forms that lead to
  // the top document, and the redirects of the top-level load are top-level for sure:
  // decide them before a request leaves.
  if (f.requested_by_shell || f.top_level_redirect) return PolicyAction::ask_hook;
  if (f.top_level_known && (f.http_family || f.engine_scheme)) return PolicyAction::ask_hook;
  if (f.user_gesture && f.top_activation == TopActivation::targets_top) return PolicyAction::ask_hook;
  // http(s) runs until its response says which frame it is for; schemes the engine shows
  // itself (about:blank, data:) stay in whatever frame they target.
  if (f.http_family || f.engine_scheme) return PolicyAction::proceed;
  // The rest (mailto:, tel:, tesk:, …) produce no response and can only be handed to another
  // program. The user's gesture in the top document may do that, whichever frame its link,
  // form or script aims at; a frame's gesture, or no gesture, never.
  // A top-level navigation may still be a frame's doing (a frame's click that sets
  // top.location), so an engine that reports top-level navigations alone needs the report too.
  if (f.user_gesture && f.top_activation != TopActivation::none) return PolicyAction::ask_hook;
  // The engine may deliver the report after its own event for the same input.
  if (f.user_gesture && f.report_may_follow) return PolicyAction::await_report;
  return PolicyAction::cancel;
}

bool is_new_window_gesture(bool control, bool shift, unsigned mouse_button) {
  return control || shift || mouse_button == 2;
}

NewWindowGate::Verdict NewWindowGate::admit(std::uint64_t input) {
  if (!used_ || input != input_) {
    used_ = true;
    reported_ = false;
    input_ = input;
    return Verdict::pass;
  }
  if (reported_) return Verdict::drop;
  reported_ = true;
  return Verdict::drop_and_report;
}

}  // namespace tesk::platform
