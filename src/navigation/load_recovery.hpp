#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk {

// Where the offline page lives: the index of the local-content origin.
url::Url offline_page_url();

// Keeps the main window useful when its loads fail or its page process dies: shows the
// offline page when the service cannot be reached, the not-secure page when its certificate
// fails, and brings the failed page back, by the page's button or by itself; reloads a page
// whose process ended.
class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  explicit LoadRecovery(platform::AppHandle app) : app_(app) {}

  // Before the navigation hook: true when the navigation is the offline page's "Try again",
  // which this answers itself (the caller cancels the navigation).
  bool takes_over(const url::Url& target);
  // The navigation hook let the target proceed.
  void navigation_proceeds(const url::Url& target);

  void load_failed(const platform::LoadFailure& failure);
  void web_process_terminated(const platform::WebProcessTermination& termination);
  void network_available();

  bool showing_offline_page() const { return showing_offline_; }
  // The page the offline page stands in for, as a URL's serialization.
  const std::string& failed_page() const { return failed_page_; }

 private:
  void show_offline_page(std::string failed_page, bool recheck);
  // How long the window waits for the service to answer a load.
  std::chrono::milliseconds waited_for_answer() const;
  void show_failure_page(const url::Url& local_page, std::string failed_page, bool recheck);
  void retry();

  platform::AppHandle app_;
  bool showing_offline_ = false;  // the offline or the not-secure page stands in for a failed page
  bool rechecking_ = false;      // a network outage: check again by itself
  bool retry_on_network_ = false;  // not rechecked, yet a new network may mend it
  bool in_place_of_failed_load_ = false;  // shown while the engine reported the failure
  bool retry_pending_ = false;   // the window is loading the failed page again, at our request
  unsigned failed_checks_ = 0;   // failed retries in this outage
  unsigned generation_ = 0;      // outdates scheduled checks
  std::string failed_page_;
  url::Url standing_page_;       // the local page that stands in for it
  std::vector<std::chrono::steady_clock::time_point> crashes_;
};

// Hooks a window's failed loads and ended page processes to a new LoadRecovery, and routes
// the builder's navigation hook through it.
void attach_load_recovery(platform::AppHandle app, platform::WindowBuilder& builder);

}  // namespace tesk
