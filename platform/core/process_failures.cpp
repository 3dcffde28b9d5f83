/*
 * Maps each kind of failed process to the window's response, keeping no state.
 */
#include "core/process_failures.hpp"

namespace tesk::platform {

ProcessFailureResponse respond_to_failure(FailedProcess process) {
  switch (process) {
    case FailedProcess::browser:
      return ProcessFailureResponse::recreate_view;
    case FailedProcess::page:
      return ProcessFailureResponse::report_crash;
    case FailedProcess::page_unresponsive:
      return ProcessFailureResponse::hang;
    case FailedProcess::frame:
    case FailedProcess::other:
      return ProcessFailureResponse::nothing;
  }
  // Reached only by a value outside the enumerators; without a default, compilers can warn about
  // an unhandled kind.
  return ProcessFailureResponse::nothing;
}

}  // namespace tesk::platform
