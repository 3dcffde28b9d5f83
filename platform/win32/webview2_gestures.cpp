#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {

void WebView2View::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  const std::string source = SUCCEEDED(args->get_Source(&raw)) ? take_co_string(raw) : std::string();
  raw = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&raw))) return;
  const std::string json = take_co_string(raw);
  apply(hang_.answered(PageHang::Clock::now()));  // the page's script ran to send it
  if (auto reply = messages_.received(source, json)) webview_->PostWebMessageAsJson(widen(*reply).c_str());
}

// A navigation to another program's scheme that NavigationStarting did not see: the top
// document's are all cancelled there, so this one is a frame's, and a frame never hands
// anything to another program. Cancelled, the engine shows no prompt.
void WebView2View::on_launching_external_uri(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) { args->put_Cancel(TRUE); }

// The shell's hook decides every download: refused ones are cancelled, accepted ones are
// saved without the engine's download panel, and end in a notice.
void WebView2View::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  LPWSTR raw = nullptr;
  std::string uri;
  if (SUCCEEDED(args->get_DownloadOperation(operation.out())) && operation && SUCCEEDED(operation->get_Uri(&raw)))
    uri = take_co_string(raw);
  std::optional<url::Url> page;
  if (SUCCEEDED(webview_->get_Source(&raw))) {
    if (auto source = url::Url::parse(take_co_string(raw))) page = std::move(*source);
  }
  // The navigation this download ends, if any, failed for no other reason.
  if (const auto navigation = download_navigations_.download_started(uri)) forget_navigation(*navigation);
  // A link's click may be reported after this event: the engine waits on the deferral
  // (ICoreWebView2DownloadStartingEventArgs::GetDeferral) until the report is in.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (!guard_.download_awaits_report(uri) || FAILED(args->GetDeferral(deferral.out())) || !deferral)
    return decide_download(args, operation.get(), uri, std::move(page));
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::retain(args);
  after_reports([this, held, operation, deferral, uri, page](bool reports_in) {
    if (reports_in) {
      decide_download(held.get(), operation.get(), uri, page);
    } else {
      held->put_Cancel(TRUE);
      report_unconfirmed(uri);
    }
    deferral->Complete();
  });
}

void WebView2View::decide_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                     const std::string& uri, std::optional<url::Url> page) {
  if (guard_.download_started(uri, std::move(page))) {
    args->put_Handled(TRUE);
    // Without the engine's panel, the shell tells the user how the download ended.
    notify_when_done(operation, context_.balloons, alive_);
  } else {
    args->put_Cancel(TRUE);
  }
}

// Runs `decide` once every activation report the top document had sent has arrived, as its
// own count, read back through ExecuteScript, says; false after ReportBarrier::WAIT, or when
// the page cannot say. The engine may raise its event before the report's WebMessageReceived
// (ICoreWebView2::add_WebMessageReceived), and a script's result is not ordered with web
// messages either, hence the count rather than a message sent back.
void WebView2View::after_reports(ReportBarrier::Decide decide) {
  const std::uint64_t ticket = reports_.hold(std::move(decide));
  auto alive = alive_;
  if (context_.later)
    context_.later(ReportBarrier::WAIT, [this, alive, ticket] {
      if (*alive) reports_.expired(ticket);
    });
  auto counted = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::adopt(
      ComHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
          IID_ICoreWebView2ExecuteScriptCompletedHandler, [this, alive, ticket](HRESULT result, LPCWSTR json) {
            if (*alive)
              reports_.counted(ticket, SUCCEEDED(result) && json != nullptr
                                           ? parse_activation_count(narrow(json))
                                           : std::nullopt);
            return S_OK;
          }));
  const std::wstring script = widen(ACTIVATION_COUNT_SCRIPT);
  if (!webview_ || FAILED(webview_->ExecuteScript(script.c_str(), counted.get())))
    reports_.counted(ticket, std::nullopt);
}

void WebView2View::on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_co_string(raw);
  BOOL user_initiated = FALSE;
  args->get_IsUserInitiated(&user_initiated);
  // Handled with no new window: this platform never opens a second window for a page.
  args->put_Handled(TRUE);
  // The engine's own pop-up blocker is off in WebView2, left to this flag: a request no user
  // started is dropped, as a browser's blocker does, and the rest one per input, counted
  // once the input's report, which may follow this event, is in.
  if (!user_initiated) return;
  const std::optional<HandOffSource> frame = source_frame_of(args);
  after_reports([this, uri, frame](bool reports_in) {
    if (reports_in)
      guard_.new_window_requested(uri, frame);
    else
      report_unconfirmed(uri);
  });
}

// Where a new-window request came from, when it was a frame:
// ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo is "a snapshot of
// frame information at the time when the new window was requested", and its FrameKind
// (ICoreWebView2FrameInfo2) tells the top document from a frame. Nothing for the top document,
// or where the runtime cannot say: the top document's report of the input then decides.
std::optional<HandOffSource> WebView2View::source_frame_of(ICoreWebView2NewWindowRequestedEventArgs* args) const {
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> args3;
  ComPtr<ICoreWebView2FrameInfo> info;
  ComPtr<ICoreWebView2FrameInfo2> info2;
  COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                  reinterpret_cast<void**>(args3.out()))) ||
      !args3 || FAILED(args3->get_OriginalSourceFrameInfo(info.out())) || !info ||
      FAILED(info->QueryInterface(IID_ICoreWebView2FrameInfo2, reinterpret_cast<void**>(info2.out()))) || !info2 ||
      FAILED(info2->get_FrameKind(&kind)) || kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME)
    return std::nullopt;
  LPWSTR raw = nullptr;
  info->get_Source(&raw);
  return frame_source(take_co_string(raw), shown_);
}

}  // namespace tesk::platform::win32
