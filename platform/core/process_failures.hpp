#pragma once

// What a window does when one of its engine's processes fails. Engines name their processes
// their own way; a backend maps its kinds onto these and carries out the answer.

#include <chrono>
#include <optional>

namespace tesk::platform {

enum class FailedProcess {
  browser,            // the engine's main process: the web view went with it
  page,               // the process rendering the top document ended
  page_unresponsive,  // that process stopped answering; reported again while it stays so
  frame,              // a frame's own process ended: the engine shows the frame as failed
  other,              // GPU, utility and the like: the engine starts them again itself
};

enum class ProcessFailureResponse {
  recreate_view,  // a new web view, then the page it showed, as after a crash
  report_crash,   // the page's process counts as crashed: the application's hook decides
  wait,           // not yet: a busy page is given time
  nothing,
};

// A page that stops answering is given this long before it counts as crashed.
inline constexpr std::chrono::seconds UNRESPONSIVE_PAGE_GRACE{20};
// Reports further apart than this belong to two hangs: the page answered in between.
inline constexpr std::chrono::seconds UNRESPONSIVE_REPORT_GAP{10};

// Decides one window's answers; keeps how long its page has not been answering.
class ProcessFailures {
 public:
  using Clock = std::chrono::steady_clock;
  ProcessFailureResponse failed(FailedProcess process, Clock::time_point now);
  // The page showed it is alive (a document committed): a later report starts a new hang.
  void page_answered() { hang_.reset(); }

 private:
  struct Hang {
    Clock::time_point since, last_report;
  };
  std::optional<Hang> hang_;
};

}  // namespace tesk::platform
