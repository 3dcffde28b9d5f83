#include "webview2_view_impl.hpp"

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

// ICoreWebView2EnvironmentOptions by hand (the SDK's own implementation needs WRL).
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments)
      : ComObject(IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(arguments)) {}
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
  ~EnvironmentOptions() override = default;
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

}  // namespace

Status WebView2View::start() {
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

void WebView2View::environment_ready(HRESULT result, ICoreWebView2Environment* env) {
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
void WebView2View::creation_failed(HRESULT result) {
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

void WebView2View::controller_ready(HRESULT result, ICoreWebView2Controller* controller) {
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

void WebView2View::add_document_script(const std::string& source) {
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
void WebView2View::script_added(HRESULT result) {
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
void WebView2View::prefer_dark_pages() {
  ComPtr<ICoreWebView2_13> webview13;
  ComPtr<ICoreWebView2Profile> profile;
  if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(webview13.out()))) &&
      webview13 && SUCCEEDED(webview13->get_Profile(profile.out())) && profile)
    profile->put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK);
}

void WebView2View::subscribe() {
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
  // A move within one document (a single-page app's history) raises no NavigationStarting.
  subscribe(view, &ICoreWebView2::add_SourceChanged, IID_ICoreWebView2SourceChangedEventHandler,
            &WebView2View::on_source_changed);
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

// The browser process has gone and the engine closed this web view with it: a new
// environment and controller, with the same settings, scripts and handlers, then the page
// it showed, through the application's rule for crashed pages. Made for a hung page the
// user reloaded, it is no crash.
void WebView2View::recreate(WebProcessEnd why) {
  if (creating_) return;
  const std::string page = shown_page();
  if (context_.full_screen) context_.full_screen(false);  // its element went with the page
  if (controller_) controller_->Close();
  webview_.reset();
  probe_.forget();  // the old page will never answer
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

}  // namespace tesk::platform::win32
