#include "webview2_view.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "WebView2.h"
#include "com_handler.hpp"
#include "context_menu.hpp"
#include "download_notices.hpp"
#include "keys.hpp"
#include "page_permissions.hpp"
#include "core/diagnostic_line.hpp"
#include "core/navigation_guard.hpp"
#include "core/process_failures.hpp"
#include "tesk/platform/local_content.hpp"
#include "unicode.hpp"
#include "web_messages.hpp"
#include "webview2_runtime.hpp"

namespace tesk::platform::win32 {
namespace {

// The engine's default arguments, used when the window definition sets none.
constexpr const wchar_t* DEFAULT_BROWSER_ARGUMENTS =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
// The pinned SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION (WebView2EnvironmentOptions.h).
constexpr const wchar_t* TARGET_BROWSER_VERSION = L"131.0.2903.40";

wchar_t* co_string(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// ICoreWebView2EnvironmentOptions by hand (the SDK's own implementation needs WRL).
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(value, arguments_); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(value, language_); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(version_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return take(value, version_); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = co_string(text);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT take(LPCWSTR value, std::wstring& into) {
    into = value != nullptr ? value : L"";
    return S_OK;
  }
  std::wstring arguments_;
  std::wstring language_;
  std::wstring version_ = TARGET_BROWSER_VERSION;
  BOOL single_sign_on_ = FALSE;
  std::atomic<ULONG> references_{1};
};

// %LOCALAPPDATA%\<identifier>, unless the definition names a folder.
std::wstring user_data_folder(const ViewContext& context) {
  const WindowDefinition& def = context.builder->definition;
  if (def.data_directory) return widen(*def.data_directory);
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    folder = std::wstring(local) + L"\\" + widen(context.config->identity.identifier);
  if (local != nullptr) CoTaskMemFree(local);
  return folder;
}

void write_platform_line(const std::string& text) noexcept { write_line("[tesk] platform: " + text); }

// The certificate statuses of COREWEBVIEW2_WEB_ERROR_STATUS, the problem the page explains and
// the reference's words for each. None names an unknown issuer: CERTIFICATE_IS_INVALID, the one
// left, is what an authority the system does not trust leaves.
struct CertificateStatus {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  CertificateProblem problem;
  const char* reason;
};
constexpr CertificateStatus CERTIFICATE_STATUSES[] = {
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, CertificateProblem::name_mismatch,
     "the certificate's common name does not match the web address"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, CertificateProblem::expired, "the certificate has expired"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, CertificateProblem::unknown_issuer,
     "the certificate is not valid"},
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

class WebView2View final : public ContentView {
 public:
  explicit WebView2View(const ViewContext& context)
      : context_(context),
        guard_(*context.builder),
        messages_(context_, guard_.activations(), [this](const std::string& json) {
          if (webview_) webview_->PostWebMessageAsJson(widen(json).c_str());
        }) {}

  ~WebView2View() override {
    *alive_ = false;
    if (controller_) controller_->Close();
  }

  Status start() {
    creating_ = true;
    const WindowDefinition& def = context_.builder->definition;
    const std::wstring arguments =
        def.additional_browser_args ? widen(*def.additional_browser_args) : DEFAULT_BROWSER_ARGUMENTS;
    auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(arguments));
    const std::wstring folder = user_data_folder(context_);
    auto alive = alive_;
    auto handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(
        ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                   ICoreWebView2Environment*>::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                    [this, alive](HRESULT result, ICoreWebView2Environment* env) {
                                                      if (*alive) environment_ready(result, env);
                                                      return S_OK;
                                                    }));
    const HRESULT result = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(), handler.get());
    if (FAILED(result))
      return fail("cannot start the WebView2 runtime: " + system_message(static_cast<unsigned long>(result)));
    return {};
  }

  void navigate(const std::string& href) override {
    guard_.shell_requested(href);
    if (!webview_) {
      pending_.push_back(href);
      return;
    }
    webview_->Navigate(widen(href).c_str());
  }

  void evaluate_script(std::string_view script) override {
    if (!webview_) return;  // no document yet to run it in
    webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }

  void reload() override {
    if (webview_)
      webview_->Reload();
    else
      navigate(shown_page());  // a web view being made again: the page it showed
  }

  void apply(WindowAction action) override {
    switch (action) {
      case WindowAction::reload: return reload();
      case WindowAction::back:  // nothing when there is no page back, or no web view yet
        if (webview_) webview_->GoBack();
        return;
      case WindowAction::forward:
        if (webview_) webview_->GoForward();
        return;
      case WindowAction::quit:
        if (context_.quit) context_.quit();
        return;
    }
  }

  void resize(const RECT& bounds) override {
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }

  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

 private:
  void environment_ready(HRESULT result, ICoreWebView2Environment* env) {
    if (FAILED(result) || env == nullptr) return creation_failed(result);
    environment_ = ComPtr<ICoreWebView2Environment>::retain(env);
    auto alive = alive_;
    auto handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::adopt(
        ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this, alive](HRESULT r, ICoreWebView2Controller* controller) {
              if (*alive) controller_ready(r, controller);
              return S_OK;
            }));
    if (const HRESULT asked = env->CreateCoreWebView2Controller(context_.parent, handler.get()); FAILED(asked))
      creation_failed(asked);
  }

  // Making the web view failed after setup returned: the runtime went missing (its dialog),
  // or it could not make one here. At start-up that ends the program as a failed setup; when
  // the view is made again after a crash, the window stays as it is.
  void creation_failed(HRESULT result) {
    const bool at_start = !made_once_;
    creating_ = false;
    Error error{"the web view could not be created: " +
                system_message(static_cast<unsigned long>(result == S_OK ? E_POINTER : result))};
    if (at_start) {
      if (auto runtime = require_webview2_runtime(); !runtime) error = runtime.error();
      if (context_.setup_failed) context_.setup_failed(std::move(error));
      return;
    }
    write_platform_line(error.message);
  }

  void controller_ready(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) return creation_failed(result);
    controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
    const WindowDefinition& def = context_.builder->definition;
    if (def.background_color) {
      ComPtr<ICoreWebView2Controller2> controller2;
      if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                               reinterpret_cast<void**>(controller2.out())))) {
        const Rgba& c = *def.background_color;
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
      }
    }
    controller->put_Bounds(bounds_);
    controller->put_IsVisible(TRUE);
    if (const HRESULT got = controller->get_CoreWebView2(webview_.out()); FAILED(got) || !webview_)
      return creation_failed(got);
    creating_ = false;
    made_once_ = true;

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings) {
      settings->put_IsScriptEnabled(!def.javascript_disabled);
      settings->put_AreDevToolsEnabled(def.devtools.value_or(false));
      settings->put_IsZoomControlEnabled(def.zoom_hotkeys_enabled);
      // A failed load is the shell's to show (its offline page), not the engine's error page.
      settings->put_IsBuiltInErrorPageEnabled(FALSE);
      // The bridge and the activation reports listen; with scripts off nothing would.
      settings->put_IsWebMessageEnabled(!def.javascript_disabled);
    }
    answer_keys(controller, settings.get(), def.devtools.value_or(false),
                [this](WindowAction action) { apply(action); }, alive_);
    if (def.theme == Theme::dark) prefer_dark_pages();
    const std::string document_script = WebMessages::document_script(context_.builder->notification_origins);
    webview_->AddScriptToExecuteOnDocumentCreated(widen(document_script).c_str(), nullptr);
    for (const InitScript& script : context_.builder->init_scripts) {
      // The engine runs these in every frame; a main-frame script guards itself.
      const std::string source = script.frames == ScriptFrames::main_frame_only
                                     ? "if (window === window.top) {\n" + script.source + "\n}"
                                     : script.source;
      webview_->AddScriptToExecuteOnDocumentCreated(widen(source).c_str(), nullptr);
    }
    subscribe();
    for (const std::string& href : pending_) webview_->Navigate(widen(href).c_str());
    pending_.clear();
  }

  // The pages' prefers-color-scheme follows the window's theme (the profile's setting).
  void prefer_dark_pages() {
    ComPtr<ICoreWebView2_13> webview13;
    ComPtr<ICoreWebView2Profile> profile;
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(webview13.out()))) &&
        webview13 && SUCCEEDED(webview13->get_Profile(profile.out())) && profile)
      profile->put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK);
  }

  // Calls `method` for each of the engine's `add` events while the view lives.
  template <class Handler, class Source, class Args>
  void subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                 const IID& iid, void (WebView2View::*method)(Args*)) {
    auto handler = ComPtr<Handler>::adopt(ComHandler<Handler, ICoreWebView2*, Args*>::make(
        iid, [this, alive = alive_, method](ICoreWebView2*, Args* args) {
          if (*alive) (this->*method)(args);
          return S_OK;
        }));
    EventRegistrationToken token{};
    (source->*add)(handler.get(), &token);
  }

  void subscribe() {
    ICoreWebView2* view = webview_.get();
    // Top-level navigations only: frames report through FrameNavigationStarting.
    subscribe(view, &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
              &WebView2View::on_navigation_starting);
    subscribe(view, &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
              &WebView2View::on_new_window_requested);
    // Reported for the top-level document only; frames have events of their own.
    subscribe(view, &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
              &WebView2View::on_navigation_completed);
    subscribe(view, &ICoreWebView2::add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler,
              &WebView2View::on_content_loading);
    answer_permissions(view, *context_.builder, alive_);
    offer_context_menu(view, environment_.get(), *context_.builder, context_menu_actions(), alive_);
    subscribe(view, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
              &WebView2View::on_process_failed);
    // Raised for the top-level document's messages only; frames' messages come through each
    // frame's own event (ICoreWebView2Frame2), which is left unsubscribed: frames get nothing.
    subscribe(view, &ICoreWebView2::add_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
              &WebView2View::on_web_message);
    // Without a handler the element fills only the web view.
    subscribe(view, &ICoreWebView2::add_ContainsFullScreenElementChanged,
              IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, &WebView2View::on_full_screen_changed);

    const std::wstring filter = widen(std::string(LOCAL_CONTENT_ORIGIN) + "/*");
    webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    subscribe(view, &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
              &WebView2View::serve_local_content);

    ComPtr<ICoreWebView2_4> webview4;
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(webview4.out()))) && webview4)
      subscribe(webview4.get(), &ICoreWebView2_4::add_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
                &WebView2View::on_download_starting);
    // Without a handler the engine asks the user whether to open another program.
    ComPtr<ICoreWebView2_18> webview18;
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_18, reinterpret_cast<void**>(webview18.out()))) &&
        webview18)
      subscribe(webview18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme,
                IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, &WebView2View::on_launching_external_uri);
    // Without a handler the engine shows its TLS interstitial, which can offer a way past.
    ComPtr<ICoreWebView2_14> webview14;
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_14, reinterpret_cast<void**>(webview14.out()))) &&
        webview14)
      subscribe(webview14.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected,
                IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler, &WebView2View::on_certificate_error);
  }

  // A certificate that fails is never allowed, for any resource: NavigationCompleted has
  // already reported a page's failure, which the shell answers with a page of its own.
  void on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
  }

  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    const std::string source = SUCCEEDED(args->get_Source(&raw)) ? take_co_string(raw) : std::string();
    raw = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&raw))) return;
    const std::string json = take_co_string(raw);
    if (auto reply = messages_.received(source, json)) webview_->PostWebMessageAsJson(widen(*reply).c_str());
  }

  // A navigation to another program's scheme that NavigationStarting did not see: the top
  // document's are all cancelled there, so this one is a frame's, and a frame never hands
  // anything to another program. Cancelled, the engine shows no prompt.
  void on_launching_external_uri(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) { args->put_Cancel(TRUE); }

  // Run only while the view lives (offer_context_menu checks alive_).
  ContextMenuActions context_menu_actions() {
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

  // The top-level document's content starts to arrive: the new document has committed.
  void on_content_loading(ICoreWebView2ContentLoadingEventArgs*) {
    failures_.page_answered();
    LPWSTR raw = nullptr;
    const bool known = SUCCEEDED(webview_->get_Source(&raw));
    const std::string source = known ? take_co_string(raw) : std::string();
    if (known) shown_ = source;
    messages_.committed(source);
    if (context_.committed) context_.committed();
  }

  // The shell's hook decides every download: refused ones are cancelled, accepted ones are
  // saved without the engine's download panel, and end in a notice.
  void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    LPWSTR raw = nullptr;
    std::string uri;
    if (SUCCEEDED(args->get_DownloadOperation(operation.out())) && operation && SUCCEEDED(operation->get_Uri(&raw)))
      uri = take_co_string(raw);
    std::optional<url::Url> page;
    if (SUCCEEDED(webview_->get_Source(&raw))) {
      if (auto source = url::Url::parse(take_co_string(raw))) page = std::move(*source);
    }
    if (guard_.download_started(uri, std::move(page))) {
      args->put_Handled(TRUE);
      // Without the engine's panel, the shell tells the user how the download ended.
      notify_when_done(operation.get(), context_.balloons, alive_);
    } else {
      args->put_Cancel(TRUE);
    }
  }

  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string uri = take_co_string(raw);
    BOOL user_initiated = FALSE, redirected = FALSE;
    args->get_IsUserInitiated(&user_initiated);
    args->get_IsRedirected(&redirected);
    // This event reports the top-level document's navigations only, redirects included.
    const NavigationRequest request{.uri = uri,
                                    .user_gesture = user_initiated != FALSE,
                                    .top_level_redirect = redirected != FALSE,
                                    .top_level_known = true};
    if (guard_.at_navigation(request) != NavigationVerdict::proceed) {
      args->put_Cancel(TRUE);
      UINT64 id = 0;
      if (SUCCEEDED(args->get_NavigationId(&id))) cancelled_by_policy_.push_back(id);
    }
  }

  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = TRUE;
    args->get_IsSuccess(&success);
    UINT64 id = 0;
    args->get_NavigationId(&id);
    const auto ours = std::ranges::find(cancelled_by_policy_, id);
    const bool by_policy = ours != cancelled_by_policy_.end();
    if (by_policy) cancelled_by_policy_.erase(ours);
    if (success || !context_.load_failed) return;

    LoadFailure failure;
    failure.main_frame = true;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    failure.error = by_policy ? LoadError::policy : load_error_of(status);
    if (const CertificateStatus* certificate = certificate_status(status); certificate && !by_policy) {
      failure.certificate = certificate->problem;
      failure.engine_reason = certificate->reason;
    }
    ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
    int http_status = 0;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                       reinterpret_cast<void**>(args2.out()))) &&
        args2 && SUCCEEDED(args2->get_HttpStatusCode(&http_status)) && http_status > 0)
      failure.http_status = http_status;
    LPWSTR raw = nullptr;
    if (SUCCEEDED(webview_->get_Source(&raw))) failure.uri = take_co_string(raw);
    context_.load_failed(failure);
  }

  void on_full_screen_changed(IUnknown*) {
    BOOL full = FALSE;
    if (SUCCEEDED(webview_->get_ContainsFullScreenElement(&full)) && context_.full_screen)
      context_.full_screen(full != FALSE);
  }

  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    switch (failures_.failed(failed_process(kind), ProcessFailures::Clock::now())) {
      case ProcessFailureResponse::recreate_view:
        // Out of the engine's event: the old controller is closed on the way.
        if (context_.later) context_.later(std::chrono::milliseconds(0), [this, alive = alive_] {
          if (*alive) recreate();
        });
        return;
      case ProcessFailureResponse::report_crash:
        report_crash(shown_page());
        return;
      case ProcessFailureResponse::wait:
      case ProcessFailureResponse::nothing:
        return;
    }
  }

  static FailedProcess failed_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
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

  void report_crash(const std::string& page) {
    if (!context_.builder->on_web_process_terminated) return;
    context_.builder->on_web_process_terminated(WebProcessTermination{WebProcessEnd::crashed, page});
  }

  // What the window shows: the engine's current source while it has a document, else the
  // document last committed, else the start page.
  std::string shown_page() const {
    LPWSTR raw = nullptr;
    if (webview_ && SUCCEEDED(webview_->get_Source(&raw))) {
      std::string source = take_co_string(raw);
      if (!source.empty() && source != "about:blank") return source;
    }
    return shown_.empty() ? std::string(context_.builder->definition.start_url.href()) : shown_;
  }

  // The browser process has gone and the engine closed this web view with it: a new
  // environment and controller, with the same settings, scripts and handlers, then the page
  // it showed, through the application's rule for crashed pages.
  void recreate() {
    if (creating_) return;
    const std::string page = shown_page();
    if (context_.full_screen) context_.full_screen(false);  // its element went with the page
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    cancelled_by_policy_.clear();
    if (auto started = start(); !started) {
      creating_ = false;
      write_platform_line(started.error().message);
      return;
    }
    if (context_.builder->on_web_process_terminated)
      report_crash(page);
    else
      navigate(page);
  }

  void on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string uri = take_co_string(raw);
    BOOL user_initiated = FALSE;
    args->get_IsUserInitiated(&user_initiated);
    // Handled with no new window: this platform never opens a second window for a page.
    args->put_Handled(TRUE);
    // The engine's own pop-up blocker is off in WebView2, left to this flag: a request no user
    // started is dropped, as a browser's blocker does, and the rest one per input.
    if (user_initiated) guard_.new_window_requested(uri);
  }

  void serve_local_content(ICoreWebView2WebResourceRequestedEventArgs* args) {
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

  ViewContext context_;
  NavigationGuard guard_;
  WebMessages messages_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ProcessFailures failures_;
  std::string shown_;       // the top document last committed
  bool creating_ = false;   // an environment or controller is on its way
  bool made_once_ = false;  // the first web view was made: setup is long over
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  RECT bounds_{};
  std::deque<std::string> pending_;
  std::vector<UINT64> cancelled_by_policy_;  // navigations the hook refused, until they complete
};

}  // namespace

Result<std::unique_ptr<ContentView>> create_webview2_view(const ViewContext& context) {
  if (auto runtime = require_webview2_runtime(); !runtime) return std::unexpected(runtime.error());
  auto view = std::make_unique<WebView2View>(context);
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<ContentView>(std::move(view));
}

}  // namespace tesk::platform::win32

namespace tesk::platform {

RunFailure run_application(ApplicationPlan plan, ShellConfig config, int, char**) {
  return win32::run_application_with(win32::create_webview2_view, std::move(plan), std::move(config));
}

}  // namespace tesk::platform
