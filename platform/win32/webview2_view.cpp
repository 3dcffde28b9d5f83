#include "webview2_view.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "WebView2.h"
#include "com_handler.hpp"
#include "context_menu.hpp"
#include "download_notices.hpp"
#include "engine_notifications.hpp"
#include "keys.hpp"
#include "page_permissions.hpp"
#include "updates/update_settings.hpp"
#include "core/diagnostic_line.hpp"
#include "core/history_entries.hpp"
#include "core/navigation_guard.hpp"
#include "core/page_hang.hpp"
#include "core/process_failures.hpp"
#include "core/download_navigations.hpp"
#include "core/hand_off_policy.hpp"
#include "core/report_barrier.hpp"
#include "core/side_button_steps.hpp"
#include "core/top_activation.hpp"
#include "hang_question.hpp"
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

class WebView2View final : public ContentView {
 public:
  explicit WebView2View(const ViewContext& context)
      : context_(context),
        guard_(*context.builder),
        messages_(context_, guard_.activations(), reports_),
        notifications_(std::make_shared<EngineNotifications>(
            EngineNotifications::Hooks{context.builder, context.balloons, context.notification_activated})) {}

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
    if (hang_.hung()) load_after_hang_ = href;  // a hung page may never start it
    guard_.shell_requested(href);
    if (!webview_ || scripts_pending_ > 0) {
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
    if (webview_ && scripts_pending_ == 0)
      webview_->Reload();
    else
      navigate(shown_page());  // a web view being made (again), or not ready: the page it showed
  }

  void apply(WindowAction action) override {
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
  // (WebView2Feedback #1045), and its command reaches the window too: one of the two moves.
  void side_button(WindowAction action) override {
    if (action != WindowAction::back && action != WindowAction::forward) return apply(action);
    if (side_steps_.window_command(SideButtonSteps::Clock::now())) apply(action);
  }

  // Standing in for a failed load, the local page is the entry right after that load's own
  // (its blank page: IsBuiltInErrorPageEnabled FALSE): going back loads it again, where a new
  // navigation would add an entry. Reload would load the local page itself.
  void return_to(const std::string& failed) override {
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
  void set_shown(bool shown) override {
    if (page_shown_ == shown) return;
    page_shown_ = shown;
    if (!controller_) return;  // the controller is made with it
    if (!shown) controller_->put_IsVisible(FALSE);
    use_memory(shown ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    if (shown) controller_->put_IsVisible(TRUE);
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
    controller->put_IsVisible(page_shown_ ? TRUE : FALSE);  // made again while minimized: still hidden
    if (const HRESULT got = controller->get_CoreWebView2(webview_.out()); FAILED(got) || !webview_)
      return creation_failed(got);
    if (!page_shown_) use_memory(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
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
    subscribe();
    // A script is ready to run only once its completion has come: no page loads before then.
    scripts_pending_ = 1;  // held while they are added, so that none completing early releases it
    add_document_script(WebMessages::document_script());
    for (const InitScript& script : context_.builder->init_scripts) {
      // The engine runs these in every frame; a main-frame script guards itself.
      add_document_script(script.frames == ScriptFrames::main_frame_only
                              ? "if (window === window.top) {\n" + script.source + "\n}"
                              : script.source);
    }
    script_added(S_OK);
  }

  void add_document_script(const std::string& source) {
    ++scripts_pending_;
    auto handler = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::adopt(
        ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, alive = alive_, view = webview_.get()](HRESULT result, LPCWSTR) {
              // A completion for a web view since replaced counts for nothing.
              if (*alive && view == webview_.get()) script_added(result);
              return S_OK;
            }));
    if (const HRESULT asked = webview_->AddScriptToExecuteOnDocumentCreated(widen(source).c_str(), handler.get());
        FAILED(asked))
      script_added(asked);
  }

  // One script's completion. The first failure is a failed setup at start-up (a page without
  // the shell's scripts would have no marker, no bridge and no activation reports), a line
  // when the view is made again; the last success lets the waiting navigations go.
  void script_added(HRESULT result) {
    if (FAILED(result) && !scripts_failed_) {
      scripts_failed_ = true;
      Error error{"the web view's page scripts could not be added: " +
                  system_message(static_cast<unsigned long>(result))};
      if (!made_again_) {
        if (context_.setup_failed) context_.setup_failed(std::move(error));
      } else {
        write_platform_line(error.message);
      }
    }
    if (scripts_pending_ == 0 || --scripts_pending_ > 0 || scripts_failed_) return;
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
    notifications_->subscribe(view);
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
    apply(hang_.answered(PageHang::Clock::now()));  // the page's script ran to send it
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
    apply(hang_.answered(PageHang::Clock::now()));  // a new document: the page answers
    notifications_->committed();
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

  void decide_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                       const std::string& uri, std::optional<url::Url> page) {
    if (guard_.download_started(uri, std::move(page))) {
      args->put_Handled(TRUE);
      // Without the engine's panel, the shell tells the user how the download ended.
      notify_when_done(operation, context_.balloons, alive_);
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
    if (verdict == NavigationVerdict::proceed) return;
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

  // Runs `decide` once every activation report the top document had sent has arrived, as its
  // own count, read back through ExecuteScript, says; false after ReportBarrier::WAIT, or when
  // the page cannot say. The engine may raise its event before the report's WebMessageReceived
  // (ICoreWebView2::add_WebMessageReceived), and a script's result is not ordered with web
  // messages either, hence the count rather than a message sent back.
  void after_reports(ReportBarrier::Decide decide) {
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

  // ICoreWebView2NavigationStartingEventArgs3::get_NavigationKind, where the runtime has it.
  static HistoryMove history_move_of(ICoreWebView2NavigationStartingEventArgs* args) {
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
  bool history_move_may_go_on() {
    if (own_history_moves_ > 0) {
      --own_history_moves_;
      return true;
    }
    return side_steps_.engine_moved(SideButtonSteps::Clock::now());
  }

  // GoBack and GoForward do nothing without an entry that way: counted only when they move.
  void move_through_history(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*can)(BOOL*),
                            HRESULT (STDMETHODCALLTYPE ICoreWebView2::*go)()) {
    if (!webview_) return;
    BOOL possible = FALSE;
    if (FAILED((webview_.get()->*can)(&possible))) possible = FALSE;
    if (SUCCEEDED((webview_.get()->*go)()) && possible) ++own_history_moves_;
  }

  void use_memory(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    ComPtr<ICoreWebView2_19> webview19;
    if (webview_ && SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_19, reinterpret_cast<void**>(webview19.out()))) &&
        webview19)
      webview19->put_MemoryUsageTargetLevel(level);
  }

  static bool is_local_content_href(const std::string& href) {
    const auto parsed = url::Url::parse(href);
    return parsed && is_local_content(*parsed);
  }

  // How a top-level navigation ended, as far as the window acts on it.
  struct NavigationEnd {
    UINT64 id = 0;
    bool success = true;
    bool by_policy = false;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 0;
    std::string source;  // the web view's Source when it ended
  };

  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    NavigationEnd end;
    BOOL success = TRUE;
    args->get_IsSuccess(&success);
    end.success = success != FALSE;
    args->get_NavigationId(&end.id);
    const auto ours = std::ranges::find(cancelled_by_policy_, end.id);
    end.by_policy = ours != cancelled_by_policy_.end();
    if (end.by_policy) cancelled_by_policy_.erase(ours);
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
  void forget_navigation(UINT64 id) {
    moves_.erase(id);
    held_ends_.erase(id);
  }

  void finish_navigation(const NavigationEnd& end) {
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

  void on_full_screen_changed(IUnknown*) {
    BOOL full = FALSE;
    if (SUCCEEDED(webview_->get_ContainsFullScreenElement(&full)) && context_.full_screen)
      context_.full_screen(full != FALSE);
  }

  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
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

  // The engine says when a page stops answering, never when it answers again: a script asked
  // of the page completes only once its process runs scripts again.
  void probe() {
    if (!webview_) return;
    auto handler = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::adopt(
        ComHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, [this, alive = alive_](HRESULT result, LPCWSTR) {
              if (*alive && SUCCEEDED(result)) apply(hang_.answered(PageHang::Clock::now()));
              return S_OK;
            }));
    webview_->ExecuteScript(L"0", handler.get());
  }

  void apply(const PageHang::Answer& answer) {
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
  void ask_about_hang() {
    if (!context_.later) return;
    context_.later(std::chrono::milliseconds(0), [this, alive = alive_, question = question_] {
      if (!*alive || !hang_.asking()) return;
      const auto choice = question->ask(context_.parent);
      if (*alive && choice) apply(hang_.chose(*choice, PageHang::Clock::now()));
    });
  }

  // Reload, as the reference's recovery for a page's process; a page asked for during the hang
  // (a deep link) is loaded instead, since the hung page never started it.
  void reload_hung_page() {
    if (!load_after_hang_.empty()) {
      navigate(std::exchange(load_after_hang_, {}));
      return;
    }
    if (context_.builder->on_web_process_terminated)
      context_.builder->on_web_process_terminated(WebProcessTermination{WebProcessEnd::unresponsive, shown_page()});
    else
      reload();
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

  void report_crash(const std::string& page, WebProcessEnd why = WebProcessEnd::crashed) {
    if (!context_.builder->on_web_process_terminated) return;
    context_.builder->on_web_process_terminated(WebProcessTermination{why, page});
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
  // it showed, through the application's rule for crashed pages. Made for a hung page the
  // user reloaded, it is no crash.
  void recreate(WebProcessEnd why = WebProcessEnd::crashed) {
    if (creating_) return;
    const std::string page = shown_page();
    if (context_.full_screen) context_.full_screen(false);  // its element went with the page
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    cancelled_by_policy_.clear();
    made_again_ = true;
    scripts_failed_ = false;
    scripts_pending_ = 0;
    moves_.clear();
    own_history_moves_ = 0;
    entries_ = {};  // a new web view starts a new history
    if (auto started = start(); !started) {
      creating_ = false;
      write_platform_line(started.error().message);
      return;
    }
    if (context_.builder->on_web_process_terminated)
      report_crash(page, why);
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
  std::optional<HandOffSource> source_frame_of(ICoreWebView2NewWindowRequestedEventArgs* args) const {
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
  ReportBarrier reports_;  // decisions waiting for the top document's activation reports
  WebMessages messages_;
  std::shared_ptr<EngineNotifications> notifications_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PageHang hang_{context_.builder->definition.unresponsive_page, false};
  std::shared_ptr<HangQuestion> question_ = std::make_shared<HangQuestion>();
  std::string load_after_hang_;  // a page asked for while the page was hung
  std::string shown_;       // the top document last committed
  bool creating_ = false;   // an environment or controller is on its way
  bool made_once_ = false;  // the first web view was made: setup is long over
  bool made_again_ = false;  // this web view replaces one that the engine closed
  int scripts_pending_ = 0;  // document scripts added whose completion has not come yet
  bool scripts_failed_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  RECT bounds_{};
  std::deque<std::string> pending_;
  std::vector<UINT64> cancelled_by_policy_;  // navigations the hook refused, until they complete
  std::map<UINT64, HistoryMove> moves_;      // what each navigation on its way does to the history
  std::map<UINT64, std::string> navigation_uris_;  // where each navigation on its way goes
  DownloadNavigations download_navigations_;
  std::map<UINT64, NavigationEnd> held_ends_;  // aborted navigations that may yet be downloads
  HistoryEntries entries_;
  SideButtonSteps side_steps_;
  int own_history_moves_ = 0;  // GoBack and GoForward the shell made whose navigation has not started
  bool page_shown_ = true;     // false while the window is minimized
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
  static const win32::UpdateSettings updates = win32::program_update_settings();
  return win32::run_application_with(win32::create_webview2_view, std::move(plan), std::move(config), &updates);
}

}  // namespace tesk::platform
