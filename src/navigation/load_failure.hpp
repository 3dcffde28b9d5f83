#pragma once

#include <chrono>
#include <span>

#include "tesk/platform/application.hpp"

namespace tesk {

enum class FailedLoadResponse {
  keep_page,          // leave the window on the page it showed; no error page
  show_offline_page,  // the service could not be reached: explain, and offer to try again
  show_not_secure_page,  // the service's certificate failed: say why, and offer to try again
  hand_off,           // a page outside the app that only now proved top-level: the default browser
};

// What the window does after a load failed. Only a top-level in-app page of the service earns
// a page of its own (choose_failure_page); a URL outside the app goes to the default browser
// unless the navigation hook already had it; everything else keeps the page.
FailedLoadResponse decide_failed_load(const platform::LoadFailure& failure);

enum class CrashResponse {
  reload,          // bring the page back
  show_fallback,   // it keeps dying: stop reloading, say so
  nothing,         // the application ended it on purpose
};

// Three ends of the page process within this span mean reloading does not help.
inline constexpr int CRASHES_BEFORE_GIVING_UP = 3;
inline constexpr std::chrono::seconds CRASH_SPAN{60};

// `earlier` holds the times of previous crashes, oldest first; `now` is this one's.
CrashResponse decide_after_crash(platform::WebProcessEnd reason,
                                 std::span<const std::chrono::steady_clock::time_point> earlier,
                                 std::chrono::steady_clock::time_point now);

// How long the offline page waits before checking the service again: 2 s, doubling with
// each failed check, never more than a minute.
std::chrono::milliseconds recheck_delay(unsigned failed_checks);

}  // namespace tesk
