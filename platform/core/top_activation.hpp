#pragma once

// Which navigations a user gesture in the top document started. Some engines report a
// frame's navigations like the top document's and name no target frame, so the window
// counts real input itself and lets the top document report what each input activated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/navigation_policy.hpp"
#include "tesk/url/url.hpp"

namespace tesk::platform {

// The engine's reason for a navigation, as far as matching needs it.
// `unknown`: the engine does not say (WebView2's NavigationStarting), so a link or form
// reported for this very target accounts for it.
enum class NavigationKind { link, form, other, unknown };

// What the top document reported activating for the latest input.
struct ActivationReport {
  enum class Kind { link, form, other } kind = Kind::other;
  std::optional<url::Url> target;  // the link's href or the form's action
  bool leads_to_top = false;       // it navigates the top document, not a named frame
};

// Reads a report of the activation script: {"kind": "link"|"form"|"other", "url": …, "top": …}.
// Anything else reads as an activation of something that is neither link nor form.
ActivationReport parse_activation_report(std::string_view json);

// The activation script, injected into the top document only, in a script world of the
// backend's own where the engine offers one. It reports each trusted click, key press and
// form submission; events a page dispatches itself are untrusted and ignored. `post` is the
// transport: a JavaScript expression of a function taking the report's JSON text.
std::string activation_script(std::string_view post);

// The window property through which the activation script tells how many reports it sent;
// evaluated in the top document (in the backend's script world), it reads the count.
inline constexpr std::string_view ACTIVATION_COUNT_NAME = "__teskActivationReports";
inline constexpr std::string_view ACTIVATION_COUNT_SCRIPT = "window.__teskActivationReports";
// The count as the engine returns the script's result in JSON; nothing when it is no count
// (the page has no activation script, or the script failed).
std::optional<std::uint64_t> parse_activation_count(std::string_view json);

class TopActivations {
 public:
  // A real input (button, key, touch) reached the web view, before the page saw it.
  void input() { ++inputs_; }
  std::uint64_t inputs() const { return inputs_; }
  // The top document's report, which belongs to the latest input.
  void reported(ActivationReport report);
  // How the top document accounts for a gesture navigation to this target. A matched link
  // or form is used up.
  TopActivation match(NavigationKind kind, const url::Url& target);
  // The latest report is of a click on a link to this href, not yet matched.
  bool reported_link_to(std::string_view href) const {
    return pending_ && pending_->report.kind == ActivationReport::Kind::link && pending_->report.target &&
           pending_->report.target->href() == href;
  }
  // The report is used up whatever it matched (the one navigation an input leads to).
  void forget() { pending_.reset(); }

 private:
  struct Pending {
    ActivationReport report;
    std::uint64_t input = 0;
  };
  std::uint64_t inputs_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace tesk::platform
