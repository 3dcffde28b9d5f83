#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {

void WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  switch (respond_to_failure(failed_process(kind))) {
    case ProcessFailureResponse::recreate_view:
      apply(hang_.ended());
      // Out of the engine's event: the old controller is closed on the way.
      if (context_.later) context_.later(std::chrono::milliseconds(0), [this, alive = alive_] {
        if (*alive) recreate();
      });
      return;
    case ProcessFailureResponse::report_crash:
      apply(hang_.ended());
      report_crash(shown_page());
      return;
    case ProcessFailureResponse::hang:
      apply(hang_.stopped_answering(PageHang::Clock::now(), shown_page()));
      probe();
      return;
    case ProcessFailureResponse::nothing:
      return;
  }
}

void WebView2View::apply(const PageHang::Answer& answer) {
  if (!answer.line.empty()) write_line("[tesk] " + answer.line);
  switch (answer.step) {
    case HangStep::ask: ask_about_hang(); break;
    case HangStep::close_question: question_->close(); break;
    case HangStep::reload: reload_hung_page(); break;
    case HangStep::recreate_view:
      // At once (a check runs from the message loop): no report of the old view comes between.
      recreate(WebProcessEnd::unresponsive);
      break;
    case HangStep::nothing: break;
  }
  if (!hang_.hung()) load_after_hang_.clear();
  if (!answer.check_at || !context_.later) return;
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*answer.check_at - PageHang::Clock::now());
  context_.later(std::max(delay, std::chrono::milliseconds(0)), [this, alive = alive_] {
    if (*alive) apply(hang_.due(PageHang::Clock::now()));
  });
}

// From the message loop, never inside the engine's event: the question runs a loop of its own.
void WebView2View::ask_about_hang() {
  if (!context_.later) return;
  context_.later(std::chrono::milliseconds(0), [this, alive = alive_, question = question_] {
    if (!*alive || !hang_.asking()) return;
    const auto choice = question->ask(context_.parent);
    if (*alive && choice) apply(hang_.chose(*choice, PageHang::Clock::now()));
  });
}

// Reload, as the reference's recovery for a page's process; a page asked for during the hang
// (a deep link) is loaded instead, since the hung page never started it.
void WebView2View::reload_hung_page() {
  if (!load_after_hang_.empty()) {
    navigate(std::exchange(load_after_hang_, {}));
    return;
  }
  if (context_.builder->on_web_process_terminated)
    context_.builder->on_web_process_terminated(WebProcessTermination{WebProcessEnd::unresponsive, shown_page()});
  else
    reload();
}

FailedProcess WebView2View::failed_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    // The web view is closed with it; only a new one recovers.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return FailedProcess::browser;
    // The engine has navigated the view to an error page; Reload may recover.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return FailedProcess::page;
    // Raised every few seconds until the page answers again.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return FailedProcess::page_unresponsive;
    // The frame shows as failed; the top document and its own process stay.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return FailedProcess::frame;
    // GPU, utility, sandbox helper, PPAPI: the engine starts them again itself.
    default: return FailedProcess::other;
  }
}

void WebView2View::report_crash(const std::string& page, WebProcessEnd why) {
  if (!context_.builder->on_web_process_terminated) return;
  context_.builder->on_web_process_terminated(WebProcessTermination{why, page});
}

}  // namespace tesk::platform::win32
