#include "webview.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "event_args.hpp"
#include "event_loop.hpp"
#include "web_resource.hpp"

namespace wv2 {
namespace {

std::string quoted(const std::wstring& text) { return narrow(text.c_str()); }

// What the shell's activation script exposes for its count of reports posted
// (ACTIVATION_COUNT_SCRIPT); the stand-in runs no script and plays that one's part.
constexpr std::wstring_view ACTIVATION_COUNT_SCRIPT = L"window.__teskActivationReports";

bool is_activation_report(std::wstring_view json) {
  return json.find(L"\"tesk\": \"activation\"") != std::wstring_view::npos ||
         json.find(L"\"tesk\":\"activation\"") != std::wstring_view::npos;
}

// ICoreWebView2::AddWebResourceRequestedFilter: a glob over the whole URI, "a * matches zero
// or more characters and a ? matches exactly one character", either escaped by a backslash
// before it to stand for itself.
bool matches(std::wstring_view filter, std::wstring_view uri) {
  if (filter.empty()) return uri.empty();
  if (filter.front() == L'*') {
    for (std::size_t at = 0; at <= uri.size(); ++at)
      if (matches(filter.substr(1), uri.substr(at))) return true;
    return false;
  }
  if (uri.empty()) return false;
  if (filter.front() == L'?') return matches(filter.substr(1), uri.substr(1));
  if (filter.front() == L'\\' && filter.size() > 1 && (filter[1] == L'*' || filter[1] == L'?'))
    return uri.front() == filter[1] && matches(filter.substr(2), uri.substr(1));
  return uri.front() == filter.front() && matches(filter.substr(1), uri.substr(1));
}

// The same page: "compared to the URI after the URI has been normalized, any URI fragment
// has been removed, and non-ASCII hostnames have been converted to punycode". Here: the
// fragment goes, scheme and host are lower-cased, an IDN host becomes punycode, the scheme's
// default port goes and an empty http(s) path becomes "/".
std::wstring normalized(std::wstring uri) {
  uri = uri.substr(0, uri.find(L'#'));
  const auto colon = uri.find(L':');
  if (colon == std::wstring::npos) return uri;
  std::wstring scheme = uri.substr(0, colon);
  CharLowerBuffW(scheme.data(), static_cast<DWORD>(scheme.size()));
  if (uri.compare(colon, 3, L"://") != 0) return scheme + uri.substr(colon);
  const auto host_at = colon + 3;
  const auto host_end = uri.find_first_of(L"/?", host_at);
  std::wstring authority = uri.substr(host_at, host_end == std::wstring::npos ? std::wstring::npos : host_end - host_at);
  std::wstring rest = host_end == std::wstring::npos ? std::wstring() : uri.substr(host_end);
  const auto port_at = authority.rfind(L':');
  std::wstring host = authority.substr(0, port_at), port = port_at == std::wstring::npos ? L"" : authority.substr(port_at);
  if ((scheme == L"https" && port == L":443") || (scheme == L"http" && port == L":80")) port.clear();
  wchar_t ascii[256];
  if (const int n = IdnToAscii(0, host.c_str(), static_cast<int>(host.size()), ascii, 256); n > 0) host.assign(ascii, n);
  CharLowerBuffW(host.data(), static_cast<DWORD>(host.size()));
  if ((scheme == L"https" || scheme == L"http") && (rest.empty() || rest.front() != L'/')) rest = L"/" + rest;
  return scheme + L"://" + host + port + rest;
}

// Schemes the engine loads itself; any other is an external program's.
bool is_web_scheme(std::wstring_view uri) {
  for (std::wstring_view scheme : {L"http:", L"https:", L"about:", L"data:", L"blob:", L"file:", L"javascript:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// The origin of an http(s) URL: scheme and authority.
std::wstring origin_of(const std::wstring& uri) {
  const auto authority = uri.find(L"://");
  if (authority == std::wstring::npos) return L"null";
  return uri.substr(0, uri.find(L'/', authority + 3));
}

// The Permissions API's name of a kind.
std::string kind_name(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return "notifications";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return "geolocation";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return "camera";
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return "microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return "clipboard-read";
    default: return std::to_string(static_cast<int>(kind));
  }
}

}  // namespace

WebView::WebView(ICoreWebView2Environment* environment)
    : environment_(ComPtr<ICoreWebView2Environment>::retain(environment)),
      settings_(make_com(new Settings)),
      profile_(make_com(new Profile)) {}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) { return give_object(settings_, settings); }
HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) { return give_object(profile_, profile); }

// Navigate returns at once; the navigation's events follow from the message loop.
// ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated: "Navigations initiated via
// WebView2 APIs are considered as user initiated", Navigate and Reload among them.
HRESULT WebView::Navigate(LPCWSTR uri) {
  if (uri == nullptr) return E_INVALIDARG;
  if (closed_) return refuse_closed("Navigate");
  log_line("Navigate " + narrow(uri));
  if (!navigation_gets_through("Navigate")) return S_OK;
  start_navigation(uri, true);
  return S_OK;
}

// ICoreWebView2::Reload: like navigating to the URI of the current top level document, "but,
// the back or forward history are not modified"; user initiated, as every navigation an API
// starts (see Navigate).
HRESULT WebView::Reload() {
  if (closed_) return refuse_closed("Reload");
  log_line("Reload " + quoted(source_));
  if (!navigation_gets_through("Reload")) return S_OK;
  start(source_, true, Move{COREWEBVIEW2_NAVIGATION_KIND_RELOAD, at_});
  return S_OK;
}

// ICoreWebView2::GoBack and GoForward navigate to the previous or next page in the navigation
// history; nothing when there is none (CanGoBack, CanGoForward FALSE).
HRESULT WebView::GoBack() {
  log_line("GoBack");
  if (closed_) return refuse_closed("GoBack");
  move_through_history(-1, false, false);
  return S_OK;
}

HRESULT WebView::GoForward() {
  log_line("GoForward");
  if (closed_) return refuse_closed("GoForward");
  move_through_history(1, false, false);
  return S_OK;
}

HRESULT WebView::get_CanGoBack(BOOL* can) { return give_value(!history_.empty() && at_ > 0 ? TRUE : FALSE, can); }
HRESULT WebView::get_CanGoForward(BOOL* can) { return give_value(at_ + 1 < history_.size() ? TRUE : FALSE, can); }

// A move counts from the entry a move still on its way leads to, as a browser's history does:
// two moves before the first commits go two entries (WebView2Feedback #1045: a side button
// that both the engine and the app act on moves two pages).
bool WebView::move_through_history(int offset, bool user_initiated, bool at_once) {
  const std::size_t from = going_to_.value_or(at_);
  if (history_.empty() || (offset < 0 && from < static_cast<std::size_t>(-offset)) ||
      from + offset >= history_.size())
    return false;
  const Move move{COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD, from + offset};
  going_to_ = move.entry;
  // An entry of the document showing: a same-document navigation, which raises no
  // NavigationStarting (navigation-events.md).
  if (history_[move.entry].document == document_) {
    if (at_once)
      move_within_document(move.entry);
    else
      post([self = ComPtr<WebView>::retain(this), entry = move.entry] { self->move_within_document(entry); });
    return true;
  }
  if (!at_once) {
    start(history_[move.entry].uri, user_initiated, move);
    return true;
  }
  run_navigation(history_[move.entry].uri, user_initiated, false, next_navigation_++, move);
  return true;
}

void WebView::enter(const std::wstring& uri, Move move) {
  document_ = ++documents_made_;
  switch (move.kind) {
    case COREWEBVIEW2_NAVIGATION_KIND_RELOAD:
      if (history_.empty()) history_.push_back({});
      break;
    case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD:
      at_ = move.entry;
      if (going_to_ == move.entry) going_to_.reset();
      break;
    default:  // a new document drops the entries ahead of the current one
      if (!history_.empty()) history_.resize(at_ + 1);
      history_.push_back({});
      at_ = history_.size() - 1;
      break;
  }
  history_[at_] = {uri, document_};
  history_changed(true);
}

void WebView::move_within_document(std::size_t entry) {
  if (going_to_ == entry) going_to_.reset();
  if (entry >= history_.size() || history_[entry].document != document_) return;  // the document has gone
  at_ = entry;
  source_ = history_[entry].uri;
  log_line("SameDocument " + quoted(source_));
  history_changed(false);
}

// history.pushState: a new entry for the document showing, the entries ahead dropped.
bool WebView::push_state(const std::wstring& uri) {
  if (history_.empty()) return false;
  history_.resize(at_ + 1);
  history_.push_back({uri, document_});
  at_ = history_.size() - 1;
  source_ = uri;
  log_line("PushState " + quoted(uri));
  history_changed(false);
  return true;
}

// add_SourceChanged: "SourceChanged is raised when the Source property changes", for new
// documents and fragment navigations alike, IsNewDocument telling which; add_HistoryChanged:
// "HistoryChanged runs after SourceChanged and ContentLoading".
void WebView::history_changed(bool new_document) {
  log_line("History " + std::to_string(at_ + 1) + "/" + std::to_string(history_.size()) + " " +
           quoted(history_[at_].uri));
  auto args = make_com(new SourceChangedArgs(new_document));
  source_changed_.raise(this, args.get());
  history_changed_.raise(this, static_cast<IUnknown*>(nullptr));  // its args are null
}

// ICoreWebView2_19::put_MemoryUsageTargetLevel: a best effort; scripts keep running.
HRESULT WebView::get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) {
  return give_value(memory_level_, level);
}
HRESULT WebView::put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
  memory_level_ = level;
  log_line(std::string("MemoryUsageTargetLevel ") +
           (level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW ? "low" : "normal"));
  return S_OK;
}

// ICoreWebView2Controller::put_IsVisible: with FALSE the web view is not rendered and the page
// is hidden ("There are CPU and memory benefits when the page is hidden"): its
// document.visibilityState follows, with a visibilitychange event.
void WebView::show_page(bool visible) {
  if (visible == page_visible_) return;
  page_visible_ = visible;
  log_line(std::string("VisibilityState ") + (visible ? "visible" : "hidden"));
}

// WebView2Feedback #1045: over the page, the engine itself moves back or forward for the
// mouse's side buttons, and the press also reaches the app's window as WM_APPCOMMAND, which
// the web view's own window leaves to its parent. Which comes first is not documented.
bool WebView::press_side_button(int offset, bool engine_first) {
  HWND parent = nullptr;
  if (controller_ == nullptr || FAILED(controller_->get_ParentWindow(&parent)) || parent == nullptr) return false;
  log_line(std::string("SideButton ") + (offset < 0 ? "back" : "forward") +
           (engine_first ? " engine-first" : " window-first"));
  const auto command = [&] {
    const short code = offset < 0 ? APPCOMMAND_BROWSER_BACKWARD : APPCOMMAND_BROWSER_FORWARD;
    SendMessageW(parent, WM_APPCOMMAND, reinterpret_cast<WPARAM>(parent), MAKELPARAM(0, FAPPCOMMAND_MOUSE | code));
  };
  if (!engine_first) command();
  move_through_history(offset, true, engine_first);
  if (engine_first) command();
  return true;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  if (closed_) return refuse_closed("ExecuteScript");
  log_line("ExecuteScript " + narrow(script));
  // A page that is not answering runs no script: the completion waits for it to answer.
  if (hang_.on && handler != nullptr) {
    hang_.held.push_back(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler));
    return S_OK;
  }
  // The handler receives the script's result as JSON, asynchronously, not ordered with web
  // messages (ICoreWebView2::ExecuteScript, add_WebMessageReceived). The stand-in runs no
  // page: only the activation script's count has a value, while scripts run; the rest is null.
  std::wstring result = L"null";
  if (script == ACTIVATION_COUNT_SCRIPT && settings_->scripts_enabled()) result = std::to_wstring(activation_reports_);
  if (handler != nullptr)
    post([keep = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler), result] {
      log_line("ExecuteScriptCompleted " + narrow(result.c_str()));
      keep->Invoke(S_OK, result.c_str());
    });
  return S_OK;
}

// ICoreWebView2::AddScriptToExecuteOnDocumentCreated completes asynchronously with the
// script's id, and "You must wait for the completion handler to finish before the injected
// script is ready to run": a document created before then runs it not. The reference leaves
// when completions come: here after whatever the host started meanwhile (its first Navigate
// included), in the order TESK_WV2_SCRIPTS names (in-order, reverse); TESK_WV2_FAIL="script
// HRESULT" fails the last script added.
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  document_scripts_.emplace_back(script);
  const std::size_t number = document_scripts_.size();
  log_line("AddScriptToExecuteOnDocumentCreated " + narrow(script));
  if (script_completions_.empty())
    post([self = ComPtr<WebView>::retain(this)] { post([self] { self->complete_scripts(); }); });
  script_completions_.push_back(
      [this, number, keep = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler)] {
        const HRESULT failure = number == document_scripts_.size() ? scripted_failure(L"script") : S_OK;
        log_line("AddScriptToExecuteOnDocumentCreated.Completed " + std::to_string(number) + " " +
                 std::to_string(static_cast<unsigned long>(failure)));
        if (SUCCEEDED(failure)) ++scripts_ready_;
        if (keep) keep->Invoke(failure, SUCCEEDED(failure) ? std::to_wstring(number).c_str() : nullptr);
      });
  return S_OK;
}

void WebView::complete_scripts() {
  auto completions = std::move(script_completions_);
  script_completions_.clear();
  if (environment(L"TESK_WV2_SCRIPTS") == L"reverse") std::ranges::reverse(completions);
  for (auto& complete : completions) complete();
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (uri == nullptr) return E_INVALIDARG;
  resource_filters_.emplace_back(uri);
  log_line("AddWebResourceRequestedFilter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
  return S_OK;
}

void WebView::start_navigation(const std::wstring& uri, bool user_initiated) { start(uri, user_initiated, Move{}); }

void WebView::start(const std::wstring& uri, bool user_initiated, Move move) {
  const UINT64 id = next_navigation_++;
  post([self = ComPtr<WebView>::retain(this), uri, user_initiated, id, move] {
    self->run_navigation(uri, user_initiated, false, id, move);
  });
}

// ICoreWebView2::Stop: "Stop all navigations and pending resource fetches": the navigation
// still waiting for its server ends with OPERATION_CANCELED, the document showing stays.
HRESULT WebView::Stop() {
  if (closed_) return refuse_closed("Stop");
  log_line("Stop");
  cancel_unanswered();
  return S_OK;
}

void WebView::cancel_unanswered() {
  if (!unanswered_) return;
  const Unanswered ended = *std::exchange(unanswered_, std::nullopt);
  if (going_to_ == ended.move.entry && ended.move.kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD)
    going_to_.reset();
  complete(ended.id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
}

void WebView::release(const std::wstring& uri) {
  held_uris_.erase(uri);
  if (!unanswered_ || unanswered_->uri != uri) return;
  const Unanswered answered = *std::exchange(unanswered_, std::nullopt);
  const auto status = statuses_.find(uri);
  commit(uri, answered.id, status != statuses_.end() ? status->second : 200, answered.move);
}

void WebView::run_navigation(std::wstring uri, bool user_initiated, bool redirected, UINT64 id, Move move) {
  // NavigationStarting runs before any request leaves; a redirect raises it again for the
  // new URI with the same NavigationId and IsRedirected TRUE.
  auto args = make_com(new NavigationStartingArgs(uri, user_initiated, redirected, id, move.kind));
  log_line("NavigationStarting " + std::to_string(id) + " user=" + std::to_string(user_initiated) +
           " redirected=" + std::to_string(redirected) + " " + quoted(uri));
  navigation_starting_.raise(this, args.get());
  deliver_late();
  // Cancel stops the navigation: NavigationCompleted reports IsSuccess FALSE with
  // WebErrorStatus OPERATION_CANCELED, and the current document stays.
  if (args->cancelled()) {
    if (going_to_ == move.entry && move.kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) going_to_.reset();
    return complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
  }

  // ICoreWebView2_18::add_LaunchingExternalUriScheme: raised after NavigationStarting, before
  // NavigationCompleted, which has "IsSuccess ... FALSE and the WebErrorStatus property set to
  // ConnectionAborted regardless of whether the host sets the Cancel property"; the document
  // that was showing stays.
  if (!is_web_scheme(uri)) {
    launch_external(uri, user_initiated);
    return complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
  }
  // A new navigation replaces one still waiting for its server, which ends cancelled, as a
  // browser's does. The reference names OPERATION_CANCELED among the non-catastrophic statuses
  // of NavigationCompleted but not this case or its order; the shell tells navigations apart by
  // NavigationId, whichever order their events come in.
  if (!redirected && (!unanswered_ || unanswered_->id != id)) cancel_unanswered();
  if (const auto to = redirects_.find(uri); to != redirects_.end()) {
    const std::wstring target = to->second;
    redirects_.erase(to);
    return run_navigation(target, user_initiated, true, id, move);
  }
  // A response the engine saves rather than shows: the navigation ends aborted, the document
  // that was showing stays with no new history entry, and the download starts. The order is
  // the one WebView2Feedback #4417 logged (NavigationStarting, NavigationCompleted with
  // CONNECTION_ABORTED, then DownloadStarting); the reference documents none, so the stand-in
  // can also start the download first.
  if (const auto file = files_.find(uri); file != files_.end()) {
    const bool download_first = file->second;
    if (download_first) start_download(uri);
    complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    if (!download_first) start_download(uri);
    return;
  }
  const std::wstring requested = normalized(uri);
  for (const std::wstring& filter : resource_filters_) {
    if (!matches(filter, requested)) continue;
    // The shell's handler answers instead of the network; one that does not answer leaves the
    // request to the network, where this host has nothing to serve.
    const int status = ask_for_resource(uri);
    if (status == 0) return fail_navigation(uri, id, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, move);
    return commit(uri, id, status, move);
  }
  if (const auto failure = failures_.find(uri); failure != failures_.end())
    return fail_navigation(uri, id, failure->second, move);
  if (held_uris_.contains(uri)) {
    log_line("Unanswered " + std::to_string(id) + " " + quoted(uri));
    unanswered_ = Unanswered{uri, id, move};
    return;
  }
  const auto status = statuses_.find(uri);
  commit(uri, id, status != statuses_.end() ? status->second : 200, move);
}

int WebView::ask_for_resource(const std::wstring& uri) {
  auto args = make_com(new WebResourceRequestedArgs(uri));
  web_resource_requested_.raise(this, args.get());
  log_line("WebResourceRequested " + quoted(uri) + " " + std::to_string(args->status()));
  return args->status();
}

// The document commits (Source changes, ContentLoading), the scripts added with
// AddScriptToExecuteOnDocumentCreated run before the page's own, then the history changes
// (ContentLoading "precedes the HistoryChanged and NavigationCompleted events").
void WebView::commit(const std::wstring& uri, UINT64 id, int http_status, Move move) {
  source_ = uri;
  activation_reports_ = 0;  // a new document, with its own scripts
  late_messages_.clear();
  notification_state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;  // a new document
  notifications_.clear();
  log_line("ContentLoading " + std::to_string(id) + " " + quoted(uri));
  auto loading = make_com(new ContentLoadingArgs(id, false));
  content_loading_.raise(this, loading.get());
  log_line("DocumentCreated " + std::to_string(id) + " scripts=" + std::to_string(scripts_ready_));
  enter(uri, move);
  complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, http_status);
}

// A failed load leaves Source at the URI that failed; unless IsBuiltInErrorPageEnabled is
// FALSE the engine shows its own error page there (ContentLoading with IsErrorPage TRUE),
// and with FALSE "a blank page is displayed": either takes the navigation's history entry.
void WebView::fail_navigation(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, Move move) {
  source_ = uri;
  if (settings_->error_page_enabled()) {
    log_line("ErrorPage " + std::to_string(id) + " " + quoted(uri));
    auto loading = make_com(new ContentLoadingArgs(id, true));
    content_loading_.raise(this, loading.get());
  }
  enter(uri, move);
  complete(id, status, 0);
  report_certificate_error(uri, id, status);
}

static bool is_certificate_status(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return true;
    default:
      return false;
  }
}

// icorewebview2_14.md, add_ServerCertificateErrorDetected: NavigationCompleted with one of the
// certificate statuses comes first, then this event. Unhandled, or left at DEFAULT, the engine
// shows its TLS interstitial; ALWAYS_ALLOW goes on to the server and is remembered for the host.
void WebView::report_certificate_error(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (!is_certificate_status(status)) return;
  auto args = make_com(new ServerCertificateErrorArgs(uri, status));
  log_line("ServerCertificateErrorDetected " + std::to_string(id) + " status=" +
           std::to_string(static_cast<int>(status)) + " " + quoted(uri));
  server_certificate_error_detected_.raise(this, args.get());
  if (args->action() == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT)
    log_line("TlsInterstitial " + std::to_string(id) + " " + quoted(uri));
  else if (args->action() == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW)
    log_line("CertificateAllowed " + std::to_string(id) + " " + quoted(uri));
}

void WebView::complete(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
  auto args = make_com(new NavigationCompletedArgs(id, status, http_status));
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  log_line("NavigationCompleted " + std::to_string(id) + " success=" + std::to_string(success) +
           " status=" + std::to_string(static_cast<int>(status)) + " http=" + std::to_string(http_status));
  navigation_completed_.raise(this, args.get());
}

void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  log_line("ProcessFailed " + std::to_string(static_cast<int>(kind)));
  // With the browser process the web view moves to the Closed state: its methods fail from
  // then on, and only a new web view recovers.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) closed_ = true;
  auto args = make_com(new ProcessFailedArgs(kind));
  process_failed_.raise(this, args.get());
}

// ICoreWebView2::add_ProcessFailed (1-0-2903-40): unresponsiveness "is only reported for renderer
// processes, and will run every few seconds until the process becomes responsive again"; the
// concept guide (edge-developer, process-related-events.md) gives "for example, every 15
// seconds". The cadence is the test's: 5 s and 15 s are both allowed. Nothing is raised when
// the page answers again.
void WebView::hang(unsigned every_ms, bool navigation_recovers) {
  hang_.on = true;
  hang_.every_ms = every_ms;
  hang_.navigation_recovers = navigation_recovers;
  ++hang_.count;
  // A loop started from a timer or a network callback, with no input waiting: the engine
  // raises nothing, since add_ProcessFailed reports a renderer "unresponsive to user input";
  // scripts still wait.
  if (every_ms == 0) return log_line("the page hangs, unreported");
  report_unresponsive(hang_.count);
}

void WebView::report_unresponsive(unsigned hang) {
  if (!hang_.on || hang_.count != hang || closed_) return;
  fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  post_after(hang_.every_ms, [self = ComPtr<WebView>::retain(this), hang] { self->report_unresponsive(hang); });
}

// The page runs again: the scripts asked of it meanwhile run and complete, in order.
void WebView::answer() {
  hang_.on = false;
  log_line("the page answers");
  for (auto& handler : std::exchange(hang_.held, {}))
    post([handler] { handler->Invoke(S_OK, L"null"); });
}

// The reference leaves open what Reload or Navigate does to a hung renderer: the test chooses.
// When it recovers, the new document replaces the hung one and the scripts asked of that one
// never run (their completions fail).
bool WebView::navigation_gets_through(const char* method) {
  if (!hang_.on) return true;
  if (!hang_.navigation_recovers) {
    log_line(std::string(method) + " on a page that is not answering: nothing happens");
    return false;
  }
  hang_.on = false;
  for (auto& handler : std::exchange(hang_.held, {}))
    post([handler] { handler->Invoke(E_ABORT, nullptr); });
  return true;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* full) {
  if (full == nullptr) return E_POINTER;
  *full = full_screen_;
  return S_OK;
}

// An element entered or left full screen (requestFullscreen, the video's button, Esc); the
// event carries no arguments: ContainsFullScreenElement tells which.
void WebView::show_full_screen(bool full) {
  full_screen_ = full;
  log_line("ContainsFullScreenElementChanged " + std::to_string(full));
  full_screen_changed_.raise(this, static_cast<IUnknown*>(nullptr));
}

HRESULT WebView::refuse_closed(const char* method) {
  log_line(std::string(method) + " on a closed web view");
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// With Handled left FALSE and no NewWindow given, the engine opens a pop-up window of its own.
// `frame` names the document of the iframe that asked; empty for the top document.
void WebView::request_new_window(const std::wstring& uri, bool user_initiated, const std::wstring& frame) {
  log_line("NewWindowRequested user=" + std::to_string(user_initiated) + " " + quoted(uri) +
           (frame.empty() ? "" : " frame=" + quoted(frame)));
  auto source = make_com(frame.empty() ? new FrameInfo(source_, COREWEBVIEW2_FRAME_KIND_MAIN_FRAME)
                                       : new FrameInfo(frame, COREWEBVIEW2_FRAME_KIND_IFRAME));
  auto args = make_com(new NewWindowRequestedArgs(uri, user_initiated, source));
  new_window_requested_.raise(this, args.get());
  deliver_late();
  if (!args->handled()) log_line("PopupWindowOpened " + quoted(uri));
}

// Cancel drops the download; Handled hides the engine's download UI. Neither: the engine
// saves the file to the default folder and shows its download panel.
void WebView::start_download(const std::wstring& uri) {
  log_line("DownloadStarting " + quoted(uri));
  auto args = make_com(new DownloadStartingArgs(uri));
  download_starting_.raise(this, args.get());
  deliver_late();
  // With a deferral taken, the download waits until the handler completes it
  // (ICoreWebView2DownloadStartingEventArgs::GetDeferral: "complete the event at a later time").
  if (auto deferral = args->deferral(); deferral && !deferral->completed()) {
    log_line("DownloadDeferred " + quoted(uri));
    deferral->when_completed([self = ComPtr<WebView>::retain(this), args, uri] { self->finish_download(*args.get(), uri); });
    return;
  }
  finish_download(*args.get(), uri);
}

void WebView::finish_download(DownloadStartingArgs& args, const std::wstring& uri) {
  if (args.cancelled()) return log_line("DownloadCancelled " + quoted(uri));
  log_line(std::string(args.handled() ? "DownloadSaved " : "DownloadPanelShown ") + quoted(uri));
  download_ = args.operation();
}

bool WebView::end_download(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  if (!download_) return false;
  auto download = std::move(download_);
  download->end(state, reason);
  return true;
}

// Without a handler that cancels, the engine asks the user with its "open external app?"
// dialog before launching the program.
bool WebView::launch_external(const std::wstring& uri, bool user_initiated) {
  auto args = make_com(new LaunchingExternalUriSchemeArgs(uri, origin_of(source_), user_initiated));
  log_line("LaunchingExternalUriScheme user=" + std::to_string(user_initiated) + " " + quoted(uri));
  launching_external_uri_scheme_.raise(this, args.get());
  if (args->cancelled()) return false;
  log_line("ExternalUriPrompt " + quoted(uri));
  return true;
}

// ICoreWebView2::add_WebMessageReceived: raised for the top-level document's
// chrome.webview.postMessage only; Source is that document's URI. With IsWebMessageEnabled
// FALSE "window.chrome.webview.postMessage fails by throwing an instance of an Error object"
// (ICoreWebView2Settings::get_IsWebMessageEnabled).
// A page's postMessage and the engine's events are not ordered: "the NewWindowRequested event
// might be fired before the WebMessageReceived event" (ICoreWebView2::add_WebMessageReceived).
// Messages of one page keep their order.
void WebView::post_from_top(const std::wstring& json, bool late) {
  if (!settings_->web_messages_enabled()) return log_line("PostMessageThrew");
  if (is_activation_report(json)) ++activation_reports_;
  if (late || !late_messages_.empty()) {
    log_line("WebMessagePosted top " + quoted(json));
    late_messages_.push_back(json);
    return;
  }
  deliver(json);
}

void WebView::deliver_late() {
  if (late_messages_.empty()) return;
  post([self = ComPtr<WebView>::retain(this), messages = std::exchange(late_messages_, {})] {
    for (const std::wstring& json : messages) self->deliver(json);
  });
}

void WebView::deliver(const std::wstring& json) {
  log_line("WebMessageReceived top " + quoted(json));
  auto args = make_com(new WebMessageReceivedArgs(source_, json));
  web_message_received_.raise(this, args.get());
}

// A frame's postMessage raises ICoreWebView2Frame2::WebMessageReceived on that frame's own
// object, never the top-level event.
bool WebView::post_from_frame(const std::wstring& name, const std::wstring& json) {
  const auto frame = frames_.find(name);
  if (frame == frames_.end()) return false;
  if (!settings_->web_messages_enabled()) {
    log_line("PostMessageThrew");
    return true;
  }
  frame->second->post_message(json);
  return true;
}

// ICoreWebView2::add_NavigationStarting is the top-level document's; a frame's navigation
// raises FrameNavigationStarting instead. A cross-origin frame's request for another program
// without a user gesture is blocked with no LaunchingExternalUriScheme.
void WebView::navigate_frame(const std::wstring& uri, bool user_initiated) {
  log_line("FrameNavigationStarting user=" + std::to_string(user_initiated) + " " + quoted(uri));
  if (is_web_scheme(uri)) return;
  if (!user_initiated) return log_line("ExternalUriBlocked " + quoted(uri));
  launch_external(uri, user_initiated);
}

// ICoreWebView2Controller4::put_AllowExternalDrop: with TRUE (the default) a file dropped from
// outside reaches the page, and one that the page does not take is opened, as the user's own
// doing; with FALSE the drop is refused, the page's drop zones included. How it is opened the
// reference leaves open: a navigation of the view, or, as runtimes since 129 do
// (WebView2Feedback #278, #2527, #2314, #4859), a user-initiated NewWindowRequested raised
// before the file opens; unhandled, the engine opens the file in a window of its own.
void WebView::drop(const std::wstring& uri, Drop as) {
  if (!external_drop_) return log_line("DropRefused " + quoted(uri));
  switch (as) {
    case Drop::page: return log_line("DropReceivedByPage " + quoted(uri));
    case Drop::navigation: return start_navigation(uri, true);
    case Drop::new_window:
      return post([self = ComPtr<WebView>::retain(this), uri] { self->request_new_window(uri, true); });
  }
}

// With IsWebMessageEnabled FALSE, "PostWebMessageAsJson and PostWebMessageAsString fails with
// E_ACCESSDENIED" (ICoreWebView2Settings::get_IsWebMessageEnabled).
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (json == nullptr) return E_INVALIDARG;
  if (!settings_->web_messages_enabled()) return E_ACCESSDENIED;
  log_line("PostWebMessageAsJson " + narrow(json));
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (text == nullptr) return E_INVALIDARG;
  if (!settings_->web_messages_enabled()) return E_ACCESSDENIED;
  log_line("PostWebMessageAsString " + narrow(text));
  return S_OK;
}

// FrameCreated is raised for each iframe the top document gets.
void WebView::create_frame(const std::wstring& name, const std::wstring& uri) {
  auto frame = make_com(new Frame(name, uri));
  frames_[name] = frame;
  log_line("FrameCreated " + quoted(name));
  auto args = make_com(new FrameCreatedArgs(frame));
  frame_created_.raise(this, args.get());
}

bool WebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri,
                                 const std::wstring& frame_name) {
  ComPtr<Frame> frame;
  if (!frame_name.empty()) {
    const auto found = frames_.find(frame_name);
    if (found == frames_.end()) return false;
    frame = found->second;
  }
  const std::string asked = kind_name(kind) + " " + quoted(uri);
  const auto answered = [&](COREWEBVIEW2_PERMISSION_STATE state, const char* by) {
    const char* name = state == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
                       : state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                                     : "prompt";
    log_line("PermissionAnswered " + asked + " " + name + " by=" + by);
  };
  // An answer saved in the profile stands for the origin's later requests of that kind:
  // the event is not raised for them (ICoreWebView2PermissionRequestedEventArgs3::SavesInProfile).
  const auto key = std::make_pair(uri, static_cast<int>(kind));
  if (const auto saved = saved_permissions_.find(key); saved != saved_permissions_.end()) {
    answered(saved->second, "profile");
    return true;
  }
  log_line("PermissionRequested " + asked + (frame ? " frame=" + quoted(frame_name) : std::string(" top")));
  auto args = make_com(new PermissionRequestedArgs(uri, kind));
  const char* by = "webview";
  // ICoreWebView2Frame3::add_PermissionRequested: "The CoreWebView2Frame's event handlers will
  // be invoked before the event handlers on the CoreWebView2. If the Handled property ... is
  // set to TRUE within the CoreWebView2Frame event handler, then the event will not be raised
  // on the CoreWebView2".
  if (frame) {
    frame->request_permission(args.get());
    if (args->handled()) by = "frame";
  }
  if (!args->handled()) permission_requested_.raise(this, args.get());
  if (args->state() != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && args->saves_in_profile())
    saved_permissions_[key] = args->state();
  if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
    (frame ? frame->notification_state : notification_state_) = args->state();
  // Left at DEFAULT, the engine asks the user with its own prompt; for notifications it
  // does not, and DEFAULT blocks them (WebView2Feedback #4488).
  if (args->state() == COREWEBVIEW2_PERMISSION_STATE_DEFAULT && kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
    log_line("PermissionAnswered " + asked + " blocked by=" + by);
  else
    answered(args->state(), by);
  return true;
}

// What a document's Notification.permission reads: the state its request was answered with,
// DEFAULT before it asked.
bool WebView::notification_permission(const std::wstring& frame_name) {
  COREWEBVIEW2_PERMISSION_STATE state = notification_state_;
  if (!frame_name.empty()) {
    const auto found = frames_.find(frame_name);
    if (found == frames_.end()) return false;
    state = found->second->notification_state;
  }
  log_line(std::string("NotificationPermission ") + (state == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "granted"
                                                     : state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "denied"
                                                                                                   : "default"));
  return true;
}

// new Notification(...) in a document whose permission is not ALLOW fires the object's error
// event and goes no further (DEFAULT blocks it too: WebView2Feedback #4488). Otherwise
// ICoreWebView2_24::add_NotificationReceived, whose handler may take it (Handled); with
// Handled FALSE after the handlers "WebView will display the default notification UI"
// (ICoreWebView2NotificationReceivedEventArgs::put_Handled). The event has no frame of its
// own: a frame's notification comes through the web view's event, from the frame's origin.
bool WebView::notify(const std::wstring& frame_name, const std::wstring& title, const std::wstring& body,
                     const std::wstring& tag) {
  COREWEBVIEW2_PERMISSION_STATE state = notification_state_;
  std::wstring document = source_;
  if (!frame_name.empty()) {
    const auto found = frames_.find(frame_name);
    if (found == frames_.end()) return false;
    state = found->second->notification_state;
    document = found->second->uri();
  }
  const UINT64 id = next_notification_++;
  if (state != COREWEBVIEW2_PERMISSION_STATE_ALLOW) {
    log_line("NotificationBlocked " + std::to_string(id) + " " + narrow(title.c_str()));
    return true;
  }
  auto notification = make_com(new Notification(id, title, body, tag));
  if (frame_name.empty()) notifications_[id] = notification;
  auto args = make_com(new NotificationReceivedArgs(origin_of(document) + L"/", notification));
  log_line("NotificationReceived " + std::to_string(id) + " " + narrow(title.c_str()));
  notification_received_.raise(this, args.get());
  if (!args->handled()) log_line("NotificationDefaultUI " + std::to_string(id));
  return true;
}

bool WebView::close_notification(UINT64 id) {
  const auto found = notifications_.find(id);
  if (found == notifications_.end()) return false;
  const auto notification = found->second;
  notifications_.erase(found);
  notification->close_from_page();
  return true;
}

// Handled TRUE: the engine shows no menu and runs the SelectedCommandId's item, if one was
// set; otherwise it shows MenuItems as the handlers left them
// (ICoreWebView2ContextMenuRequestedEventArgs::put_Handled).
void WebView::show_context_menu(const Hit& hit) {
  auto menu = default_menu(hit);
  auto args = make_com(new ContextMenuRequestedArgs(menu, make_com(new MenuTarget(hit, source_))));
  log_line("ContextMenuRequested");
  context_menu_requested_.raise(this, args.get());
  shown_menu_ = {};
  if (args->handled()) {
    INT32 selected = -1;
    args->get_SelectedCommandId(&selected);
    log_line("ContextMenuNotShown selected=" + std::to_string(selected));
    return;
  }
  std::string shown;
  for (const auto& item : menu->items()) {
    if (!shown.empty()) shown += '|';
    shown += static_cast<MenuItem*>(item.get())->shown();
  }
  log_line("ContextMenuShown " + shown);
  shown_menu_ = menu;
}

bool WebView::select_context_item(const std::string& shown) {
  if (!shown_menu_) return false;
  const auto menu = shown_menu_;
  shown_menu_ = {};  // a pick closes the menu
  for (const auto& item : menu->items()) {
    auto* entry = static_cast<MenuItem*>(item.get());
    if (entry->shown() != shown) continue;
    entry->select();
    return true;
  }
  return false;
}

// AcceleratorKeyPressed is raised while the key's message is handled, so the thread's keyboard
// state holds the modifiers; with Alt down the message is WM_SYSKEYDOWN. Unless a handler sets
// Handled, the engine runs its own browser key, while AreBrowserAcceleratorKeysEnabled is TRUE,
// and the page gets the key.
void WebView::press_key(UINT virtual_key, const std::vector<UINT>& modifiers, bool repeat) {
  BYTE saved[256]{};
  GetKeyboardState(saved);
  BYTE held[256];
  std::copy(std::begin(saved), std::end(saved), std::begin(held));
  for (UINT modifier : modifiers) held[modifier] |= 0x80;
  const bool alt = std::ranges::find(modifiers, static_cast<UINT>(VK_MENU)) != modifiers.end();
  SetKeyboardState(held);
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = 1;
  status.ScanCode = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
  status.IsMenuKeyDown = alt;
  status.WasKeyDown = repeat;
  auto args = make_com(new AcceleratorKeyArgs(
      alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, virtual_key, status));
  log_line("AcceleratorKeyPressed " + std::to_string(virtual_key));
  accelerator_keys_.raise(controller_, args.get());
  SetKeyboardState(saved);
  if (args->handled()) return;
  if (settings_->browser_keys_enabled()) log_line("BrowserKey " + std::to_string(virtual_key));
  log_line("KeyToPage " + std::to_string(virtual_key));
}

}  // namespace wv2
