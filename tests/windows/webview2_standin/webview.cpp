#include "webview.hpp"

#include <algorithm>
#include <iterator>

#include "event_args.hpp"
#include "event_loop.hpp"
#include "web_resource.hpp"

namespace wv2 {
namespace {

std::string quoted(const std::wstring& text) { return narrow(text.c_str()); }

// AddWebResourceRequestedFilter's URI filter: '*' matches any run of characters.
bool matches(std::wstring_view filter, std::wstring_view uri) {
  const auto star = filter.find(L'*');
  if (star == std::wstring_view::npos) return filter == uri;
  if (!uri.starts_with(filter.substr(0, star))) return false;
  const std::wstring_view rest = filter.substr(star + 1);
  for (std::size_t at = star; at <= uri.size(); ++at)
    if (matches(rest, uri.substr(at))) return true;
  return false;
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
HRESULT WebView::Navigate(LPCWSTR uri) {
  if (uri == nullptr) return E_INVALIDARG;
  if (closed_) return refuse_closed("Navigate");
  log_line("Navigate " + narrow(uri));
  start_navigation(uri, false);
  return S_OK;
}

// A reload is a navigation to the current Source, not started by the user.
HRESULT WebView::Reload() {
  if (closed_) return refuse_closed("Reload");
  log_line("Reload " + quoted(source_));
  start_navigation(source_, false);
  return S_OK;
}

// Nothing when there is no entry that way (ICoreWebView2::GoBack); the stand-in keeps no history.
HRESULT WebView::GoBack() {
  log_line("GoBack");
  return S_OK;
}

HRESULT WebView::GoForward() {
  log_line("GoForward");
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  if (closed_) return refuse_closed("ExecuteScript");
  log_line("ExecuteScript " + narrow(script));
  // The handler receives the script's result as JSON; there is no page to run it, so null.
  if (handler != nullptr)
    post([keep = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler)] { keep->Invoke(S_OK, L"null"); });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  document_scripts_.emplace_back(script);
  log_line("AddScriptToExecuteOnDocumentCreated " + narrow(script));
  // The completion handler receives the script's id.
  if (handler != nullptr)
    post([keep = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler),
          id = std::to_wstring(document_scripts_.size())] { keep->Invoke(S_OK, id.c_str()); });
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (uri == nullptr) return E_INVALIDARG;
  resource_filters_.emplace_back(uri);
  log_line("AddWebResourceRequestedFilter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
  return S_OK;
}

void WebView::start_navigation(const std::wstring& uri, bool user_initiated) {
  const UINT64 id = next_navigation_++;
  post([self = ComPtr<WebView>::retain(this), uri, user_initiated, id] {
    self->run_navigation(uri, user_initiated, false, id);
  });
}

void WebView::run_navigation(std::wstring uri, bool user_initiated, bool redirected, UINT64 id) {
  // NavigationStarting runs before any request leaves; a redirect raises it again for the
  // new URI with the same NavigationId and IsRedirected TRUE.
  auto args = make_com(new NavigationStartingArgs(uri, user_initiated, redirected, id));
  log_line("NavigationStarting " + std::to_string(id) + " user=" + std::to_string(user_initiated) +
           " redirected=" + std::to_string(redirected) + " " + quoted(uri));
  navigation_starting_.raise(this, args.get());
  // Cancel stops the navigation: NavigationCompleted reports IsSuccess FALSE with
  // WebErrorStatus OPERATION_CANCELED, and the current document stays.
  if (args->cancelled()) return complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);

  // LaunchingExternalUriScheme: raised after NavigationStarting, before NavigationCompleted,
  // for a scheme registered with the OS; the document that was showing stays.
  if (!is_web_scheme(uri)) {
    launch_external(uri, user_initiated);
    return complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
  }
  if (const auto to = redirects_.find(uri); to != redirects_.end()) {
    const std::wstring target = to->second;
    redirects_.erase(to);
    return run_navigation(target, user_initiated, true, id);
  }
  for (const std::wstring& filter : resource_filters_) {
    if (!matches(filter, uri)) continue;
    // The shell's handler answers instead of the network; one that does not answer leaves the
    // request to the network, where this host has nothing to serve.
    const int status = ask_for_resource(uri);
    if (status == 0) return fail_navigation(uri, id, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    return commit(uri, id, status);
  }
  if (const auto failure = failures_.find(uri); failure != failures_.end())
    return fail_navigation(uri, id, failure->second);
  commit(uri, id, 200);
}

int WebView::ask_for_resource(const std::wstring& uri) {
  auto args = make_com(new WebResourceRequestedArgs(uri));
  web_resource_requested_.raise(this, args.get());
  log_line("WebResourceRequested " + quoted(uri) + " " + std::to_string(args->status()));
  return args->status();
}

// The document commits (Source changes, ContentLoading), the scripts added with
// AddScriptToExecuteOnDocumentCreated run before the page's own, then NavigationCompleted.
void WebView::commit(const std::wstring& uri, UINT64 id, int http_status) {
  source_ = uri;
  log_line("ContentLoading " + std::to_string(id) + " " + quoted(uri));
  auto loading = make_com(new ContentLoadingArgs(id, false));
  content_loading_.raise(this, loading.get());
  log_line("DocumentCreated " + std::to_string(id) + " scripts=" + std::to_string(document_scripts_.size()));
  complete(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, http_status);
}

// A failed load leaves Source at the URI that failed; unless IsBuiltInErrorPageEnabled is
// FALSE the engine shows its own error page there (ContentLoading with IsErrorPage TRUE).
void WebView::fail_navigation(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  source_ = uri;
  if (settings_->error_page_enabled()) {
    log_line("ErrorPage " + std::to_string(id) + " " + quoted(uri));
    auto loading = make_com(new ContentLoadingArgs(id, true));
    content_loading_.raise(this, loading.get());
  }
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
void WebView::request_new_window(const std::wstring& uri, bool user_initiated) {
  log_line("NewWindowRequested user=" + std::to_string(user_initiated) + " " + quoted(uri));
  auto args = make_com(new NewWindowRequestedArgs(uri, user_initiated));
  new_window_requested_.raise(this, args.get());
  if (!args->handled()) log_line("PopupWindowOpened " + quoted(uri));
}

// Cancel drops the download; Handled hides the engine's download UI. Neither: the engine
// saves the file to the default folder and shows its download panel.
void WebView::start_download(const std::wstring& uri) {
  log_line("DownloadStarting " + quoted(uri));
  auto args = make_com(new DownloadStartingArgs(uri));
  download_starting_.raise(this, args.get());
  if (args->cancelled())
    return log_line("DownloadCancelled " + quoted(uri));
  log_line(std::string(args->handled() ? "DownloadSaved " : "DownloadPanelShown ") + quoted(uri));
  download_ = args->operation();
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
// FALSE the page has no chrome.webview.postMessage at all.
void WebView::post_from_top(const std::wstring& json) {
  if (!settings_->web_messages_enabled()) return log_line("WebMessageDisabled");
  log_line("WebMessageReceived top " + quoted(json));
  auto args = make_com(new WebMessageReceivedArgs(source_, json));
  web_message_received_.raise(this, args.get());
}

// A frame's postMessage raises ICoreWebView2Frame2::WebMessageReceived on that frame's own
// object, never the top-level event; the stand-in's frames raise it for no one (their
// add_WebMessageReceived is left a stub, logged if ever called).
void WebView::post_from_frame(const std::wstring& json) {
  if (!settings_->web_messages_enabled()) return log_line("WebMessageDisabled");
  log_line("FrameWebMessageReceived " + quoted(json));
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
// outside reaches the page, and one that the page does not take is navigated to, as the user's
// own navigation; with FALSE the drop is refused, the page's drop zones included.
void WebView::drop(const std::wstring& uri, bool page_takes_it) {
  if (!external_drop_) return log_line("DropRefused " + quoted(uri));
  if (page_takes_it) return log_line("DropReceivedByPage " + quoted(uri));
  start_navigation(uri, true);
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (json == nullptr) return E_INVALIDARG;
  log_line("PostWebMessageAsJson " + narrow(json));
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (text == nullptr) return E_INVALIDARG;
  log_line("PostWebMessageAsString " + narrow(text));
  return S_OK;
}

// FrameCreated is raised for each iframe the top document gets.
void WebView::create_frame(const std::wstring& name) {
  auto frame = make_com(new Frame(name));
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
  // A frame's request raises the frame's event first; Handled set there keeps the web view's
  // event from being raised (ICoreWebView2Frame3::add_PermissionRequested).
  if (frame) {
    frame->request_permission(args.get());
    if (args->handled()) by = "frame";
  }
  if (!args->handled()) permission_requested_.raise(this, args.get());
  // Left at DEFAULT, the engine asks the user with its own prompt.
  if (args->state() != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && args->saves_in_profile())
    saved_permissions_[key] = args->state();
  answered(args->state(), by);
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
