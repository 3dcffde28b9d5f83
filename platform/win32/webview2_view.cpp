#include "webview2_view.hpp"

#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {

std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

void WebView2View::navigate(const std::string& href) {
  if (hang_.hung()) load_after_hang_ = href;  // a hung page may never start it
  guard_.shell_requested(href);
  if (!webview_ || scripts_pending_ > 0) {
    pending_.push_back(href);
    return;
  }
  webview_->Navigate(widen(href).c_str());
}

void WebView2View::evaluate_script(std::string_view script) {
  if (!webview_) return;  // no document yet to run it in
  webview_->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2View::reload() {
  if (webview_ && scripts_pending_ == 0)
    webview_->Reload();
  else
    navigate(shown_page());  // a web view being made (again), or not ready: the page it showed
}

void WebView2View::apply(WindowAction action) {
  switch (action) {
    case WindowAction::reload: return reload();
    case WindowAction::back:  // nothing when there is no page back, or no web view yet
      return move_through_history(&ICoreWebView2::get_CanGoBack, &ICoreWebView2::GoBack);
    case WindowAction::forward:
      return move_through_history(&ICoreWebView2::get_CanGoForward, &ICoreWebView2::GoForward);
    case WindowAction::quit:
      if (context_.quit) context_.quit();
      return;
  }
}

// The engine moves back and forward by itself for a side button pressed over the page
// (WebView2Feedback #1045), and its command reaches the window too: one of the two moves. The
// window waits for the engine's move first, since one within a document cannot be stopped.
void WebView2View::side_button(WindowAction action) {
  if (action != WindowAction::back && action != WindowAction::forward) return apply(action);
  const auto press = side_steps_.window_command(SideButtonSteps::Clock::now());
  if (press == 0 || !context_.later) return;
  context_.later(ENGINE_WAIT, [this, alive = alive_, press, action] {
    if (*alive && side_steps_.window_due(press, SideButtonSteps::Clock::now())) apply(action);
  });
}

// Standing in for a failed load, the local page is the entry right after that load's own
// (its blank page: IsBuiltInErrorPageEnabled FALSE): going back loads it again, where a new
// navigation would add an entry. Reload would load the local page itself.
void WebView2View::return_to(const std::string& failed) {
  LPWSTR raw = nullptr;
  const std::string showing = webview_ && SUCCEEDED(webview_->get_Source(&raw)) ? take_co_string(raw) : "";
  if (is_local_content_href(showing) && entries_.right_after(failed, showing))
    apply(WindowAction::back);
  else
    navigate(failed);
}

// ICoreWebView2Controller::put_IsVisible: set FALSE while the app window is minimized, for
// the CPU and memory the hidden page saves; ICoreWebView2_19::put_MemoryUsageTargetLevel LOW
// for an inactive app, back to NORMAL when it is active again.
void WebView2View::set_shown(bool shown) {
  if (page_shown_ == shown) return;
  page_shown_ = shown;
  if (!controller_) return;  // the controller is made with it
  if (!shown) controller_->put_IsVisible(FALSE);
  use_memory(shown ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  if (shown) controller_->put_IsVisible(TRUE);
  keep_probing();
}

void WebView2View::resize(const RECT& bounds) {
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
  if (signs_) signs_->resize(bounds);
}

void WebView2View::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Run only while the view lives (offer_context_menu checks alive_).
ContextMenuActions WebView2View::context_menu_actions() {
  ContextMenuActions actions;
  actions.open_link = [this](url::Url link) {
    if (context_.builder->on_new_window) (void)context_.builder->on_new_window(std::move(link), WindowFeatures{});
  };
  actions.save_image = [this](const url::Url& image) {
    guard_.user_download(std::string(image.href()));
    webview_->ExecuteScript(save_image_script(image).c_str(), nullptr);
  };
  actions.reload = [this] { reload(); };
  return actions;
}

void WebView2View::use_memory(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
  ComPtr<ICoreWebView2_19> webview19;
  if (webview_ && SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_19, reinterpret_cast<void**>(webview19.out()))) &&
      webview19)
    webview19->put_MemoryUsageTargetLevel(level);
}

void WebView2View::on_full_screen_changed(IUnknown*) {
  BOOL full = FALSE;
  if (SUCCEEDED(webview_->get_ContainsFullScreenElement(&full)) && context_.full_screen)
    context_.full_screen(full != FALSE);
}

// What the window shows: the engine's current source while it has a document, else the
// document last committed, else the start page.
std::string WebView2View::shown_page() const {
  LPWSTR raw = nullptr;
  if (webview_ && SUCCEEDED(webview_->get_Source(&raw))) {
    std::string source = take_co_string(raw);
    if (!source.empty() && source != "about:blank") return source;
  }
  return shown_.empty() ? std::string(context_.builder->definition.start_url.href()) : shown_;
}

Result<std::unique_ptr<ContentView>> create_webview2_view(const ViewContext& context) {
  if (auto runtime = require_webview2_runtime(); !runtime) return std::unexpected(runtime.error());
  auto view = std::make_unique<WebView2View>(context);
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<ContentView>(std::move(view));
}

}  // namespace tesk::platform::win32

namespace tesk::platform {

RunFailure run_application(ApplicationPlan plan, ShellConfig config, int, char**) {
  static const win32::UpdateSettings updates = win32::program_update_settings();
  return win32::run_application_with(win32::create_webview2_view, std::move(plan), std::move(config), &updates);
}

}  // namespace tesk::platform
