#include "core/process_failures.hpp"

namespace tesk::platform {

ProcessFailureResponse ProcessFailures::failed(FailedProcess process, Clock::time_point now) {
  switch (process) {
    case FailedProcess::browser:
      hang_.reset();
      return ProcessFailureResponse::recreate_view;
    case FailedProcess::page:
      hang_.reset();
      return ProcessFailureResponse::report_crash;
    case FailedProcess::page_unresponsive:
      if (!hang_ || now - hang_->last_report > UNRESPONSIVE_REPORT_GAP) hang_ = Hang{now, now};
      hang_->last_report = now;
      if (now - hang_->since < UNRESPONSIVE_PAGE_GRACE) return ProcessFailureResponse::wait;
      hang_.reset();
      return ProcessFailureResponse::report_crash;
    case FailedProcess::frame:
    case FailedProcess::other:
      return ProcessFailureResponse::nothing;
  }
  return ProcessFailureResponse::nothing;
}

}  // namespace tesk::platform
