#pragma once

// What a window does when one of its engine's processes fails. Engines name their processes
// their own way; a backend maps its kinds onto these and carries out the answer.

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
  hang,           // not a crash: the page is not answering, which PageHang follows
  nothing,
};

ProcessFailureResponse respond_to_failure(FailedProcess process);

}  // namespace tesk::platform
