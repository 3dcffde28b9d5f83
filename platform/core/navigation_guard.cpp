#include "core/navigation_guard.hpp"

#include <algorithm>

#include "core/diagnostic_line.hpp"
#include "core/hand_off_source.hpp"
#include "tesk/platform/diagnostics.hpp"
#include "tesk/platform/local_content.hpp"

namespace tesk::platform {
namespace {

std::optional<url::Url> parse(std::string_view uri) {
  auto parsed = url::Url::parse(uri.empty() ? "about:blank" : uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Where a gesture's request came from, as the top document accounts for it: its own link or
// form, something else it activated, or nothing, which leaves a frame.
HandOffSource source_of(TopActivation activation) {
  switch (activation) {
    case TopActivation::targets_top:
    case TopActivation::targets_frame:
      return HandOffSource::top_link;
    case TopActivation::other:
      return HandOffSource::top_other;
    case TopActivation::none:
      break;
  }
  // The engine names no source frame here: any frame might be another site's.
  return HandOffSource::foreign_frame;
}

HandOffSource source_of(const NavigationFacts& facts) {
  if (facts.requested_by_shell) return HandOffSource::shell;
  if (!facts.user_gesture) return HandOffSource::no_gesture;
  return source_of(facts.top_activation);
}

}  // namespace

bool is_engine_scheme(std::string_view scheme) {
  return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript" || scheme == "file" ||
         (!LOCAL_CONTENT_SCHEME.empty() && scheme == LOCAL_CONTENT_SCHEME);
}

NavigationVerdict NavigationGuard::at_navigation(const NavigationRequest& request) {
  if (request.new_window_gesture && request.user_gesture && request.kind == NavigationKind::link) {
    new_window_requested(request.uri);
    return NavigationVerdict::cancel;
  }
  auto target = parse(request.uri);
  NavigationFacts facts;
  facts.stage = PolicyStage::navigation;
  facts.parsed = target.has_value();
  facts.http_family = target && url::is_http_family(target->scheme());
  facts.engine_scheme = target && is_engine_scheme(target->scheme());
  facts.local_file = target && target->scheme() == "file";
  facts.user_gesture = request.user_gesture;
  facts.top_level_redirect = request.top_level_redirect;
  facts.top_level_known = request.top_level_known;
  facts.report_may_follow = request.report_may_follow;
  if (target) {
    facts.top_activation = activations_.match(request.kind, *target);
    // An engine that names the top-level document's navigations but not their cause (link,
    // form, script): the report accounts for one of them, not for whatever a frame's later
    // click, which the top document never sees, starts.
    if (request.top_level_known && request.user_gesture) activations_.forget();
    // What the user's gesture in the top document led to, should it turn out to be a download.
    if (request.user_gesture && facts.top_activation != TopActivation::none)
      top_gesture_href_ = std::string(target->href());
    const auto requested = std::ranges::find(shell_requested_, target->href());
    facts.requested_by_shell = requested != shell_requested_.end();
    if (facts.requested_by_shell) shell_requested_.erase(requested);
  }
  switch (decide_navigation_policy(facts)) {
    case PolicyAction::proceed:
      return NavigationVerdict::proceed;
    case PolicyAction::ask_hook:
      if (ask_navigation_hook(*target, source_of(facts))) {
        allowed_href_ = std::string(target->href());
        return NavigationVerdict::proceed;
      }
      return NavigationVerdict::cancel;
    case PolicyAction::cancel:
      return NavigationVerdict::cancel;
    case PolicyAction::refuse_file:
      report_refused_file(*target);
      return NavigationVerdict::cancel;
    case PolicyAction::await_report:
      return NavigationVerdict::await_report;
  }
  return NavigationVerdict::cancel;
}

ResponseVerdict NavigationGuard::at_response(const NavigationResponse& response) {
  auto target = url::Url::parse(response.uri);
  NavigationFacts facts;
  facts.stage = PolicyStage::response;
  facts.parsed = target.has_value();
  facts.local_file = target && target->scheme() == "file";
  facts.main_frame_main_resource = response.main_frame_main_resource;
  facts.already_allowed = target && response.main_frame_main_resource && target->href() == allowed_href_;
  if (response.main_frame_main_resource) allowed_href_.clear();

  if (target && response.attachment) {
    // A response to be saved rather than shown, the top document's or a frame's.
    DownloadRequest request{*target, response.page, false, !response.main_frame_main_resource};
    request.top_document_gesture = response.main_frame_main_resource && !top_gesture_href_.empty() &&
                                   target->href() == top_gesture_href_;
    top_gesture_href_.clear();
    if (!ask_download_hook(request)) return ResponseVerdict::cancel;
    accepted_downloads_.emplace_back(target->href());
    return ResponseVerdict::download;
  }
  switch (decide_navigation_policy(facts)) {
    case PolicyAction::proceed:
      return ResponseVerdict::proceed;
    case PolicyAction::refuse_file:
      report_refused_file(*target);
      return ResponseVerdict::cancel;
    default:
      break;
  }
  // Only the top-level document's own http(s) responses come here, which any source may open.
  return ask_navigation_hook(*target, HandOffSource::no_gesture) ? ResponseVerdict::proceed : ResponseVerdict::cancel;
}

bool NavigationGuard::download_started(std::string_view uri, std::optional<url::Url> page) {
  auto source = url::Url::parse(uri);
  if (!source) return false;
  const std::string href(source->href());
  if (const auto accepted = std::ranges::find(accepted_downloads_, href); accepted != accepted_downloads_.end()) {
    accepted_downloads_.erase(accepted);
    return true;  // decided at its response
  }
  // Only the top document's own link, just allowed, is known not to be a frame's.
  bool top = !top_gesture_href_.empty() && href == top_gesture_href_;
  if (top) top_gesture_href_.clear();
  // An engine that starts a download-attribute link with no navigation before it: the top
  // document's report of the click on that very link.
  if (!top) {
    const TopActivation activated = activations_.match(NavigationKind::link, *source);
    top = activated == TopActivation::targets_top || activated == TopActivation::targets_frame;
  }
  if (const auto asked = std::ranges::find(user_downloads_, href); asked != user_downloads_.end()) {
    user_downloads_.erase(asked);
    top = true;
  }
  return ask_download_hook(DownloadRequest{std::move(*source), std::move(page), top, !top});
}

bool NavigationGuard::download_awaits_report(std::string_view uri) const {
  auto source = url::Url::parse(uri);
  if (!source) return false;
  const std::string_view href = source->href();
  const auto known = [&](const std::vector<std::string>& hrefs) { return std::ranges::find(hrefs, href) != hrefs.end(); };
  return !known(accepted_downloads_) && !known(user_downloads_) && href != top_gesture_href_ &&
         !activations_.reported_link_to(href);
}

bool NavigationGuard::new_window_awaits_report(std::string_view uri) {
  const auto target = url::Url::parse(uri);
  if (!target) return false;
  const std::string_view scheme = target->scheme();
  return !url::is_http_family(scheme) && !never_opened(scheme);
}

void NavigationGuard::new_window_requested(std::string_view uri, std::optional<HandOffSource> frame) {
  auto target = parse(uri);
  if (!target || !hooks_.on_new_window) return;
  const HandOffSource source = frame ? *frame : source_of(activations_.match(NavigationKind::link, *target));
  // As a browser's pop-up blocker does: one new window per user input, whatever a page's
  // script asks for in a loop.
  switch (new_window_gate_.admit(activations_.inputs())) {
    case NewWindowGate::Verdict::pass:
      break;
    case NewWindowGate::Verdict::drop_and_report:
      write_line("[tesk] blocked pop-ups: a page asked for more than one new window for one user action");
      return;
    case NewWindowGate::Verdict::drop:
      return;
  }
  // Only "deny" is supported: the platform never opens a second window for a page.
  const HandOffScope scope(source);
  (void)hooks_.on_new_window(std::move(*target), WindowFeatures{});
}

void NavigationGuard::report_refused_file(const url::Url& target) {
  write_line("[tesk] did not open " + url_in_line(target.href()) +
             ": local files are neither shown in the window nor handed to another program");
}

bool NavigationGuard::ask_navigation_hook(const url::Url& target, HandOffSource source) const {
  const HandOffScope scope(source);
  return !hooks_.on_navigation || hooks_.on_navigation(target);
}

bool NavigationGuard::ask_download_hook(const DownloadRequest& request) const {
  return hooks_.on_download && hooks_.on_download(request) == DownloadResponse::save;
}

}  // namespace tesk::platform
