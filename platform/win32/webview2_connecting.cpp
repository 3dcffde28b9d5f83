// A page the server has not answered yet: the window says it is connecting once it has waited
// a moment, and stops the navigation as not answering after the window's limit.

#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {

// The navigation the hook let through starts: a page of the web waits for its server, a local
// page does not.
void WebView2View::start_waiting(UINT64 id, const std::string& uri) {
  if (!waits_for_a_server(uri)) {
    waiting_.ended();
    show_sign(ConnectingSign::none);
    return;
  }
  waiting_id_ = id;
  waiting_uri_ = uri;
  const unsigned load = waiting_.started(web_page_shown_);
  if (!context_.later) return;
  const ConnectingSettings& settings = context_.builder->definition.connecting;
  context_.later(settings.show_after, [this, alive = alive_, load] {
    if (*alive) show_sign(waiting_.sign_due(load));
  });
  context_.later(settings.give_up_after, [this, alive = alive_, load] {
    if (*alive) give_up_waiting(load);
  });
}

// The document committed: the server answered.
void WebView2View::answered(const std::string& source) {
  waiting_.ended();
  show_sign(ConnectingSign::none);
  web_page_shown_ = waits_for_a_server(source);
}

// The navigation waited for ended without a document (failed, stopped, replaced).
void WebView2View::stopped_waiting(UINT64 id) {
  if (id != waiting_id_ || !waiting_.pending()) return;
  waiting_.ended();
  show_sign(ConnectingSign::none);
}

void WebView2View::show_sign(ConnectingSign sign) {
  if (!signs_ && sign != ConnectingSign::none) {
    const WindowDefinition& def = context_.builder->definition;
    signs_ = ConnectingSigns::create(context_.parent, def.connecting.label,
                                     def.background_color.value_or(Rgba{8, 9, 11, 255}));
    if (signs_) signs_->resize(bounds_);
  }
  if (signs_) signs_->show(sign);
}

// ICoreWebView2::Stop ends the navigation, whose NavigationCompleted (OPERATION_CANCELED) is
// then this failure's, reported once, as its own.
void WebView2View::give_up_waiting(unsigned load) {
  if (!waiting_.limit_due(load) || !webview_) return;
  waiting_.ended();
  show_sign(ConnectingSign::none);
  given_up_.push_back(waiting_id_);
  webview_->Stop();
  if (!context_.load_failed) return;
  LoadFailure failure;
  failure.uri = waiting_uri_;
  failure.error = LoadError::not_answering;
  context_.load_failed(failure);
}

}  // namespace tesk::platform::win32
