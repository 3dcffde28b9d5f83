#include "navigation/load_failure.hpp"

#include <algorithm>

#include "navigation/failure_page.hpp"
#include "navigation/page_classification.hpp"

namespace tesk {

FailedLoadResponse decide_failed_load(const platform::LoadFailure& failure) {
  using platform::LoadError;
  // A frame's failure is the frame's business; a load stopped by the user, the page or our own
  // policy (which has handed off what it refused) was meant to end.
  if (!failure.main_frame) return FailedLoadResponse::keep_page;
  if (failure.error == LoadError::cancelled || failure.error == LoadError::policy)
    return FailedLoadResponse::keep_page;
  // The server answered: what it sent (a 404 or 500 page included) is its own answer.
  if (failure.http_status) return FailedLoadResponse::keep_page;

  auto target = url::Url::parse(failure.uri);
  if (!target) return FailedLoadResponse::keep_page;  // nothing could ever show it: drop it
  if (!is_in_app_url(*target)) return FailedLoadResponse::hand_off;

  // Only the service itself can be out of reach: the shell's own pages never are.
  switch (choose_failure_page(failure.error, is_service_url(*target)).page) {
    case FailurePage::offline:
    case FailurePage::not_answering:
      return FailedLoadResponse::show_offline_page;
    case FailurePage::not_secure:
      return FailedLoadResponse::show_not_secure_page;
    case FailurePage::none:
      break;
  }
  return FailedLoadResponse::keep_page;
}

CrashResponse decide_after_crash(platform::WebProcessEnd reason,
                                 std::span<const std::chrono::steady_clock::time_point> earlier,
                                 std::chrono::steady_clock::time_point now) {
  if (reason == platform::WebProcessEnd::ended_on_request) return CrashResponse::nothing;
  // The user chose to reload a page that stopped answering: it comes back, uncounted.
  if (reason == platform::WebProcessEnd::unresponsive) return CrashResponse::reload;
  const auto recent = std::ranges::count_if(earlier, [&](auto t) { return now - t < CRASH_SPAN; });
  return recent + 1 >= CRASHES_BEFORE_GIVING_UP ? CrashResponse::show_fallback : CrashResponse::reload;
}

std::chrono::milliseconds recheck_delay(unsigned failed_checks) {
  constexpr std::chrono::milliseconds first{2000}, longest{60000};
  auto delay = first;
  for (unsigned i = 0; i < failed_checks && delay < longest; ++i) delay *= 2;
  return std::min(delay, longest);
}

}  // namespace tesk
