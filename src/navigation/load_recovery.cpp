/*
 * Puts a local page in the main window when a page of the service fails to load or its process
 * keeps ending, and tries the lost page again. Failures arrive through the hooks that
 * attach_load_recovery installs, are judged by decide_failed_load or decide_after_crash, and reach
 * show_failure_page, which remembers the lost page in failed_page_. A timer, a returning network
 * or the offline page's button then leads to retry. The flags and counters shared by these steps
 * tell a repeated failure of one page from a new outage.
 */
#include "navigation/load_recovery.hpp"

#include <algorithm>

#include "config/service.hpp"
#include "navigation/browser_handoff.hpp"
#include "navigation/failure_page.hpp"
#include "navigation/load_failure.hpp"
#include "shell/diagnostics.hpp"
#include "config/shell_config.hpp"
#include "tesk/platform/diagnostics.hpp"
#include "tesk/platform/local_content.hpp"

namespace tesk {
namespace {

// The offline page's button sends the window to the service origin.
bool is_retry_button_target(const url::Url& target) {
  // Both sides are compared in serialized form, and an origin that does not parse matches no
  // target.
  static const auto origin = url::Url::parse(SERVICE_ORIGIN);
  return origin && target.href() == origin->href();
}

// Neither ended_on_request nor unresponsive is described here: the first returns early and the
// second reloads without a line.
std::string_view describe(platform::WebProcessEnd reason) {
  return reason == platform::WebProcessEnd::exceeded_memory ? "was ended for using too much memory" : "crashed";
}

}  // namespace

url::Url offline_page_url() { return platform::local_content_index(); }

std::chrono::milliseconds LoadRecovery::waited_for_answer() const {
  const auto& windows = app_->config().windows;
  return windows.empty() ? std::chrono::milliseconds(0) : windows.front().connecting.give_up_after;
}

bool LoadRecovery::takes_over(const url::Url& target) {
  if (!showing_offline_ || !is_retry_button_target(target)) return false;
  retry();
  return true;
}

void LoadRecovery::navigation_proceeds(const url::Url& target) {
  // Going to a local page is not moving on, so the record of the failed page and its checks must
  // survive it.
  if (platform::is_local_content(target)) return;
  showing_offline_ = false;
  if (!(retry_pending_ && target.href() == failed_page_)) {
    // The window moved on: a later failure starts a new outage.
    retry_pending_ = false;
    failed_checks_ = 0;
  }
}

void LoadRecovery::load_failed(const platform::LoadFailure& failure) {
  switch (decide_failed_load(failure)) {
    case FailedLoadResponse::keep_page:
      return;
    case FailedLoadResponse::hand_off:
      if (auto target = url::Url::parse(failure.uri)) open_in_system_browser(app_, target->href());
      return;
    case FailedLoadResponse::show_offline_page: {
      auto target = url::Url::parse(failure.uri);
      std::string page(target ? target->href() : failure.uri);
      // failed_checks_ sets the next delay: the first failure waits 2 s, and when the retry of
      // that same page fails the count becomes 1 and the wait 4 s. A different page starts again
      // at 2 s.
      const bool same_outage = retry_pending_ && page == failed_page_;
      failed_checks_ = same_outage ? failed_checks_ + 1 : 0;
      retry_pending_ = false;
      // The page is known to belong to the service, because decide_failed_load asks for an offline
      // page only then.
      const FailurePageChoice choice = choose_failure_page(failure.error, true);
      if (choice.page == FailurePage::not_answering) {
        write_diagnostic(not_answering_line(page, waited_for_answer()));
        show_failure_page(not_answering_page_url(), std::move(page), choice.timed_recheck);
      } else {
        show_offline_page(std::move(page), choice.timed_recheck);
      }
      // show_failure_page clears this flag, so it has to be set after the call.
      in_place_of_failed_load_ = showing_offline_;
      return;
    }
    case FailedLoadResponse::show_not_secure_page: {
      auto target = url::Url::parse(failure.uri);
      if (!target) return;
      const std::string host(target->host().value_or(""));
      write_diagnostic(certificate_failure_line(host, failure.certificate, failure.engine_reason));
      retry_pending_ = false;
      failed_checks_ = 0;
      // The same certificate fails the same way: only the user, or a new network, tries again.
      show_failure_page(not_secure_page_url(failure.certificate, host, failure.engine_reason),
                        std::string(target->href()), choose_failure_page(failure.error, true).timed_recheck);
      // Set after show_failure_page, which clears both flags. Without retry_on_network_,
      // network_available would pass over this page, as it has no timed recheck.
      retry_on_network_ = showing_offline_;
      in_place_of_failed_load_ = showing_offline_;
      return;
    }
  }
}

void LoadRecovery::web_process_terminated(const platform::WebProcessTermination& termination) {
  const auto now = std::chrono::steady_clock::now();
  // crashes_ must not hold this crash yet, since decide_after_crash adds one for it. With crashes
  // at 0 s and 30 s, one at 50 s makes three and brings the fallback, while one at 70 s finds only
  // the second still recent and reloads.
  const CrashResponse response = decide_after_crash(termination.reason, crashes_, now);
  if (response == CrashResponse::nothing) return;
  // A hung page the user reloaded is no crash; the platform has said why it ended.
  const bool crashed = termination.reason != platform::WebProcessEnd::unresponsive;
  if (crashed) {
    std::erase_if(crashes_, [&](auto t) { return now - t >= CRASH_SPAN; });
    crashes_.push_back(now);
  }

  // The offline page went with the process; what it stood in for is the page to bring back.
  const std::string page = showing_offline_ ? failed_page_ : termination.uri;
  auto window = app_->get_window(MAIN_WINDOW_LABEL);
  if (response == CrashResponse::show_fallback) {
    write_diagnostic("the page process " + std::string(describe(termination.reason)) + " while showing " +
                     platform::url_in_line(page) + " and keeps ending; showing the offline page");
    crashes_.clear();  // a retry from the offline page starts afresh
    // With no recheck and retry_on_network_ cleared, neither a timer nor the network reloads a
    // page that keeps ending.
    show_offline_page(page, false);
    return;
  }
  if (crashed)
    write_diagnostic("the page process " + std::string(describe(termination.reason)) + " while showing " +
                     platform::url_in_line(page) + "; reloading it");
  if (showing_offline_) {
    // show_failure_page clears retry_on_network_, so its value is carried across the call. The
    // standing page is passed as a copy because the same call assigns standing_page_.
    const bool on_network = retry_on_network_;
    show_failure_page(url::Url(standing_page_), page, rechecking_);
    retry_on_network_ = on_network;
  } else if (window)
    (void)window->reload();
}

void LoadRecovery::network_available() {
  if (showing_offline_ && (rechecking_ || retry_on_network_)) retry();
}

void LoadRecovery::show_offline_page(std::string failed_page, bool recheck) {
  show_failure_page(offline_page_url(), std::move(failed_page), recheck);
}

void LoadRecovery::show_failure_page(const url::Url& local_page, std::string failed_page, bool recheck) {
  auto window = app_->get_window(MAIN_WINDOW_LABEL);
  // When no local page could be shown, the state stays as it was and no timer starts.
  if (!window || !window->show_local_page(local_page)) return;
  showing_offline_ = true;
  standing_page_ = local_page;
  in_place_of_failed_load_ = false;
  retry_on_network_ = false;
  rechecking_ = recheck;
  failed_page_ = std::move(failed_page);
  // Each page shown gets a new number, so a timer left from an earlier one finds a mismatch and
  // does nothing.
  const unsigned generation = ++generation_;
  if (!recheck) return;
  // The weak pointer keeps a waiting timer from prolonging the object's life; weak_from_this needs
  // a shared_ptr owner, which attach_load_recovery provides.
  app_->schedule(recheck_delay(failed_checks_), [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation && self->showing_offline_) self->retry();
  });
}

void LoadRecovery::retry() {
  auto window = app_->get_window(MAIN_WINDOW_LABEL);
  if (!window) return;
  auto target = url::Url::parse(failed_page_);
  // A page process can end without a usable address; the first configured window's start page is
  // tried then.
  if (!target || failed_page_.empty()) {
    const auto& windows = app_->config().windows;
    if (windows.empty()) return;
    target = windows.front().start_url;
  }
  // Both fields are set before the load starts, because navigation_proceeds compares the target
  // with failed_page_ and would otherwise reset the count of failed checks.
  retry_pending_ = true;
  failed_page_ = std::string(target->href());
  // Standing in for a failed load, the offline page holds that load's history entry: a
  // reload tries the same URL again in place, so no entry is left behind to go back to.
  if (in_place_of_failed_load_)
    (void)window->reload();
  else
    (void)window->load_url(*target);
}

// Call this after the builder has its own navigation hook: that hook is moved into the wrapper and
// still decides, while one assigned later would replace the wrapper. Handlers already set for
// failed loads and ended processes are replaced, not wrapped.
void attach_load_recovery(platform::AppHandle app, platform::WindowBuilder& builder) {
  auto recovery = std::make_shared<LoadRecovery>(app);
  builder.on_navigation = [recovery, hook = std::move(builder.on_navigation)](const url::Url& target) {
    if (recovery->takes_over(target)) return false;
    const bool proceed = hook ? hook(target) : true;
    if (proceed) recovery->navigation_proceeds(target);
    return proceed;
  };
  builder.on_load_failed = [recovery](const platform::LoadFailure& failure) { recovery->load_failed(failure); };
  builder.on_web_process_terminated = [recovery](const platform::WebProcessTermination& termination) {
    recovery->web_process_terminated(termination);
  };
  // The builder's hooks own the recovery object; the application's subscription holds it weakly
  // and does nothing once they are gone.
  app->on_network_available([weak = std::weak_ptr<LoadRecovery>(recovery)] {
    if (auto alive = weak.lock()) alive->network_available();
  });
}

}  // namespace tesk
