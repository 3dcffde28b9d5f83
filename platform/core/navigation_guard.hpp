#pragma once

// Everything a window decides about its navigations, downloads and new-window requests,
// apart from its engine. A backend converts each engine event into one of the plain
// requests below, asks the guard, and applies the answer; the guard asks the shell's hooks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hand_off_policy.hpp"
#include "core/navigation_policy.hpp"
#include "core/top_activation.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform {

// A navigation, before any request leaves for it.
struct NavigationRequest {
  std::string_view uri;  // as the engine reports it; it may not parse
  NavigationKind kind = NavigationKind::other;
  bool user_gesture = false;
  bool new_window_gesture = false;   // a link clicked with Ctrl, Shift or the middle button
  bool top_level_redirect = false;   // the top-level load is being redirected here
  bool top_level_known = false;      // the engine reports the top-level document's only
  // The top document's report of the input may come after the engine's event: a navigation
  // that only the report could let through is then awaited rather than cancelled.
  bool report_may_follow = false;
};

// A response whose headers arrived; nothing of it is shown yet.
struct NavigationResponse {
  std::string_view uri;
  bool main_frame_main_resource = false;  // the top-level document itself
  bool attachment = false;                // it asks to be saved, not shown
  std::optional<url::Url> page;           // the top document showing when it started
};

// await_report: ask again, with report_may_follow false, once every report the page sent has
// arrived (ReportBarrier); meanwhile the navigation must not go on.
enum class NavigationVerdict { proceed, cancel, await_report };
enum class ResponseVerdict { proceed, cancel, download };

// Schemes an engine loads by itself, with no network response to judge.
bool is_engine_scheme(std::string_view scheme);

class NavigationGuard {
 public:
  // The hooks live as long as the window that owns both.
  explicit NavigationGuard(const WindowBuilder& hooks) : hooks_(hooks) {}

  TopActivations& activations() { return activations_; }
  // The application itself asked the window to load this.
  void shell_requested(std::string href) { shell_requested_.push_back(std::move(href)); }

  NavigationVerdict at_navigation(const NavigationRequest& request);
  ResponseVerdict at_response(const NavigationResponse& response);
  // A download began without a response to judge (a link with a download attribute), or
  // after one that was accepted: whether to save it.
  bool download_started(std::string_view uri, std::optional<url::Url> page);
  // Whether only the top document's report of the click can let this download through, so
  // that it is to be decided once every report has arrived.
  bool download_awaits_report(std::string_view uri) const;
  // The user asked the window itself to save this (its context menu): when the download
  // starts, it counts as the user's gesture in the top document.
  void user_download(std::string href) { user_downloads_.push_back(std::move(href)); }
  // A page asked for a new window; none is ever opened, the hook decides what happens.
  // `frame` is where the request came from when the engine names a frame as its source;
  // otherwise the top document's report of the input tells.
  void new_window_requested(std::string_view uri, std::optional<HandOffSource> frame = std::nullopt);
  // Whether where a new-window request came from decides what becomes of it (another program's
  // scheme), so that it is to be decided once every report of the input has arrived.
  static bool new_window_awaits_report(std::string_view uri);

 private:
  bool ask_navigation_hook(const url::Url& target, HandOffSource source) const;
  static void report_refused_file(const url::Url& target);
  bool ask_download_hook(const DownloadRequest& request) const;

  const WindowBuilder& hooks_;
  TopActivations activations_;
  NewWindowGate new_window_gate_;
  std::vector<std::string> shell_requested_;  // hrefs the application asked to load
  std::string allowed_href_;                  // what the hook last allowed before a response
  std::string top_gesture_href_;              // where the top document's latest gesture led
  std::vector<std::string> accepted_downloads_;  // accepted at their response, not yet started
  std::vector<std::string> user_downloads_;      // asked for by the user, not yet started
};

}  // namespace tesk::platform
