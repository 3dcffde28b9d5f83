// The page is asked a trivial question every few seconds while the window shows: the engine
// reports a hung page only when its input goes unanswered, and says nothing when it answers
// again. A question left unanswered is a sign for PageHang, as the engine's report is; the
// completion of any question ends the hang.

#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {

// Only while the window shows: a minimized Tesk costs no CPU.
void WebView2View::keep_probing() {
  if (probing_ || !page_shown_ || !context_.later) return;
  probing_ = true;
  context_.later(PROBE_EVERY, [this, alive = alive_] {
    if (!*alive) return;
    probing_ = false;
    if (!page_shown_) return;
    probe();
    keep_probing();
  });
}

void WebView2View::probe() {
  if (!webview_ || shown_.empty()) return;  // no document committed yet: nothing to ask
  const auto sent = probe_.send();
  if (!sent) return;
  auto handler = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::adopt(
      ComHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
          IID_ICoreWebView2ExecuteScriptCompletedHandler, [this, alive = alive_, id = *sent](HRESULT, LPCWSTR) {
            // A failed script is an answer too: the page's process runs.
            if (*alive && (probe_.answered(id) || hang_.hung())) apply(hang_.answered(PageHang::Clock::now()));
            return S_OK;
          }));
  if (FAILED(webview_->ExecuteScript(widen(PROBE_SCRIPT).c_str(), handler.get()))) {
    (void)probe_.answered(*sent);
    return;
  }
  if (!context_.later) return;
  context_.later(PROBE_LIMIT, [this, alive = alive_, id = *sent] {
    if (*alive && probe_.overdue(id)) apply(hang_.stopped_answering(PageHang::Clock::now(), shown_page()));
  });
}

}  // namespace tesk::platform::win32
