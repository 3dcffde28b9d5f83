#include "webview2_view_impl.hpp"

namespace tesk::platform::win32 {
namespace {

// The certificate statuses of COREWEBVIEW2_WEB_ERROR_STATUS, the problem the page explains and
// the reference's words for each. None names an unknown issuer: CERTIFICATE_IS_INVALID is only
// "the certificate is not valid", which may be any fault, so it is told as one with the
// engine's reason rather than guessed at.
struct CertificateStatus {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  CertificateProblem problem;
  const char* reason;
};
constexpr CertificateStatus CERTIFICATE_STATUSES[] = {
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, CertificateProblem::name_mismatch,
     "the certificate's common name does not match the web address"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, CertificateProblem::expired, "the certificate has expired"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, CertificateProblem::other, "the certificate is not valid"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, CertificateProblem::other, "the certificate has been revoked"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, CertificateProblem::other,
     "the client certificate contains errors"},
};

const CertificateStatus* certificate_status(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  for (const auto& known : CERTIFICATE_STATUSES)
    if (known.status == status) return &known;
  return nullptr;
}

LoadError load_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (certificate_status(status) != nullptr) return LoadError::certificate;
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadError::network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadError::cancelled;
    default:
      return LoadError::other;
  }
}

}  // namespace

// A certificate that fails is never allowed, for any resource: NavigationCompleted has
// already reported a page's failure, which the shell answers with a page of its own.
void WebView2View::on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
}

// The top-level document's content starts to arrive: the new document has committed.
void WebView2View::on_content_loading(ICoreWebView2ContentLoadingEventArgs*) {
  apply(hang_.answered(PageHang::Clock::now()));  // a new document: the page answers
  notifications_->committed();
  LPWSTR raw = nullptr;
  const bool known = SUCCEEDED(webview_->get_Source(&raw));
  const std::string source = known ? take_co_string(raw) : std::string();
  if (known) shown_ = source;
  answered(source);
  probe_.forget();
  keep_probing();
  messages_.committed(source);
  if (context_.committed) context_.committed();
}

void WebView2View::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_co_string(raw);
  BOOL user_initiated = FALSE, redirected = FALSE;
  args->get_IsUserInitiated(&user_initiated);
  args->get_IsRedirected(&redirected);
  UINT64 id = 0;
  args->get_NavigationId(&id);
  const HistoryMove move = history_move_of(args);
  navigation_uris_[id] = uri;  // a redirect's, once redirected
  if (!redirected) {
    if (move == HistoryMove::back_or_forward && !history_move_may_go_on()) {
      args->put_Cancel(TRUE);
      cancelled_by_policy_.push_back(id);
      return;
    }
    moves_[id] = move;
  }
  // This event reports the top-level document's navigations only, redirects included.
  const NavigationRequest request{.uri = uri,
                                  .kind = NavigationKind::unknown,
                                  .user_gesture = user_initiated != FALSE,
                                  .top_level_redirect = redirected != FALSE,
                                  .top_level_known = true,
                                  .report_may_follow = true};
  const NavigationVerdict verdict = guard_.at_navigation(request);
  if (verdict == NavigationVerdict::proceed) {
    if (!redirected)
      start_waiting(id, uri);
    else if (id == waiting_id_)
      waiting_uri_ = uri;
    return;
  }
  args->put_Cancel(TRUE);
  cancelled_by_policy_.push_back(id);
  if (verdict != NavigationVerdict::await_report) return;
  // Another program's scheme, which never loads in the window: stopped now, it is handed
  // off (by the hook) once the click's report, which may follow this event, is in.
  after_reports([this, uri, redirected](bool reports_in) {
    if (!reports_in) return report_unconfirmed(uri);
    (void)guard_.at_navigation({.uri = uri,
                                .kind = NavigationKind::unknown,
                                .user_gesture = true,
                                .top_level_redirect = redirected != FALSE,
                                .top_level_known = true});
  });
}

// ICoreWebView2NavigationStartingEventArgs3::get_NavigationKind, where the runtime has it.
HistoryMove WebView2View::history_move_of(ICoreWebView2NavigationStartingEventArgs* args) {
  ComPtr<ICoreWebView2NavigationStartingEventArgs3> args3;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                  reinterpret_cast<void**>(args3.out()))) ||
      !args3 || FAILED(args3->get_NavigationKind(&kind)))
    return HistoryMove::unknown;
  switch (kind) {
    case COREWEBVIEW2_NAVIGATION_KIND_RELOAD: return HistoryMove::reload;
    case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD: return HistoryMove::back_or_forward;
    default: return HistoryMove::new_document;
  }
}

// A back or forward navigation: the shell's own, or one the engine (or the page) started,
// which must not add a second step to a side button's press the window already moved for.
bool WebView2View::history_move_may_go_on() {
  if (own_history_moves_ > 0) {
    --own_history_moves_;
    return true;
  }
  return side_steps_.engine_moved(SideButtonSteps::Clock::now());
}

// A same-document step (pushState, a fragment, or a move back or forward between such entries)
// raises no NavigationStarting, only SourceChanged with IsNewDocument FALSE: the shell's own
// move, or one of the engine's (or the page's), which nothing can stop.
void WebView2View::on_source_changed(ICoreWebView2SourceChangedEventArgs* args) {
  BOOL new_document = TRUE;
  if (FAILED(args->get_IsNewDocument(&new_document)) || new_document) return;
  (void)history_move_may_go_on();
}

// GoBack and GoForward do nothing without an entry that way: counted only when they move.
void WebView2View::move_through_history(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*can)(BOOL*),
                          HRESULT (STDMETHODCALLTYPE ICoreWebView2::*go)()) {
  if (!webview_) return;
  BOOL possible = FALSE;
  if (FAILED((webview_.get()->*can)(&possible))) possible = FALSE;
  if (SUCCEEDED((webview_.get()->*go)()) && possible) ++own_history_moves_;
}

bool WebView2View::is_local_content_href(const std::string& href) {
  const auto parsed = url::Url::parse(href);
  return parsed && is_local_content(*parsed);
}

void WebView2View::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  NavigationEnd end;
  BOOL success = TRUE;
  args->get_IsSuccess(&success);
  end.success = success != FALSE;
  args->get_NavigationId(&end.id);
  const auto ours = std::ranges::find(cancelled_by_policy_, end.id);
  end.by_policy = ours != cancelled_by_policy_.end();
  if (end.by_policy) cancelled_by_policy_.erase(ours);
  stopped_waiting(end.id);
  // Stopped as not answering: already reported, as that.
  if (const auto stopped = std::ranges::find(given_up_, end.id); stopped != given_up_.end()) {
    given_up_.erase(stopped);
    navigation_uris_.erase(end.id);
    moves_.erase(end.id);
    return;
  }
  args->get_WebErrorStatus(&end.status);
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                     reinterpret_cast<void**>(args2.out()))) &&
      args2)
    args2->get_HttpStatusCode(&end.http_status);
  LPWSTR raw = nullptr;
  if (SUCCEEDED(webview_->get_Source(&raw))) end.source = take_co_string(raw);
  std::string uri;
  if (const auto started = navigation_uris_.find(end.id); started != navigation_uris_.end()) {
    uri = std::move(started->second);
    navigation_uris_.erase(started);
  }
  // A link to a file ends its navigation aborted before (or after) its download starts: it is
  // a failure only once no download has come for it.
  if (!end.success && !end.by_policy && end.status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED &&
      !uri.empty()) {
    if (download_navigations_.aborted(end.id, uri)) return forget_navigation(end.id);
    held_ends_.emplace(end.id, std::move(end));
    if (context_.later)
      context_.later(DownloadNavigations::WAIT, [this, alive = alive_, id = end.id] {
        if (!*alive || !download_navigations_.expired(id)) return;
        const auto held = held_ends_.find(id);
        if (held == held_ends_.end()) return;
        NavigationEnd failed = std::move(held->second);
        held_ends_.erase(held);
        finish_navigation(failed);
      });
    return;
  }
  finish_navigation(end);
}

// A navigation that became a download: the page stays, with no history entry and no failure.
void WebView2View::forget_navigation(UINT64 id) {
  moves_.erase(id);
  held_ends_.erase(id);
}

void WebView2View::finish_navigation(const NavigationEnd& end) {
  const auto move = moves_.find(end.id);
  // A failed load shows its blank page in an entry of its own; a cancelled one leaves none.
  if (move != moves_.end()) {
    if (!end.by_policy && (end.success || end.status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED))
      entries_.completed(move->second, end.source);
    moves_.erase(move);
  }
  if (end.success || !context_.load_failed) return;

  LoadFailure failure;
  failure.main_frame = true;
  failure.error = end.by_policy ? LoadError::policy : load_error_of(end.status);
  if (const CertificateStatus* certificate = certificate_status(end.status); certificate && !end.by_policy) {
    failure.certificate = certificate->problem;
    failure.engine_reason = certificate->reason;
  }
  if (end.http_status > 0) failure.http_status = end.http_status;
  failure.uri = end.source;
  context_.load_failed(failure);
}

void WebView2View::serve_local_content(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const auto target = url::Url::parse(take_co_string(raw));
  if (!target || !is_local_content(*target)) return;
  const LocalContentReply reply =
      platform::serve_local_content(context_.config->local_content.assets, target->path());
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()),
                                                         static_cast<UINT>(reply.body.size())));
  const std::wstring headers = L"Content-Type: " + widen(reply.content_type);
  const wchar_t* reason = reply.status == 200 ? L"OK" : reply.status == 404 ? L"Not Found" : L"Internal Server Error";
  ComPtr<ICoreWebView2WebResourceResponse> response;
  environment_->CreateWebResourceResponse(stream.get(), reply.status, reason, headers.c_str(), response.out());
  if (response) args->put_Response(response.get());
}

}  // namespace tesk::platform::win32
