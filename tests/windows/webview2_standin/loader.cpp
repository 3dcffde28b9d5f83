// The loader's exports and the environment they create: what tesk.exe imports from
// WebView2Loader.dll.

#include "commands.hpp"
#include "context_menu.hpp"
#include "controller.hpp"
#include "event_loop.hpp"
#include "web_resource.hpp"

namespace wv2 {
namespace {

// What GetAvailableCoreWebView2BrowserVersionString reports: a runtime of the pinned SDK's
// target version is installed.
constexpr const wchar_t* BROWSER_VERSION = L"131.0.2903.40";

// TESK_WV2_RUNTIME=removed-after-check: the runtime is found once, then uninstalled before the
// web view is created (the loader then finds no runtime, ERROR_FILE_NOT_FOUND).
bool runtime_checked = false;

class Environment final : public Com<ICoreWebView2Environment9Stub> {
 public:
  // Creation completes asynchronously: the handler runs from the message loop with the
  // controller, or with a failing HRESULT and no controller.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    log_line("CreateCoreWebView2Controller");
    post([self = ComPtr<Environment>::retain(this), parent,
          keep = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler)] {
      if (const HRESULT failure = scripted_failure(L"controller"); FAILED(failure)) {
        log_line("CreateCoreWebView2Controller failed " + std::to_string(static_cast<unsigned long>(failure)));
        keep->Invoke(failure, nullptr);
        return;
      }
      auto webview = make_com(new WebView(self.get()));
      serve_commands(webview);
      auto controller = make_com(new Controller(parent, webview));
      keep->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = new WebResourceResponse(content, status, reason != nullptr ? reason : L"");
    return S_OK;
  }

  // A host's own item, shown by the label it gives; it raises CustomItemSelected when picked.
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** item) override {
    if (item == nullptr || label == nullptr) return E_POINTER;
    auto created = custom_item(label, kind);
    return give_object(created, item);
  }

  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give_string(BROWSER_VERSION, version);
  }
};

std::string option(ICoreWebView2EnvironmentOptions* options) {
  LPWSTR arguments = nullptr;
  if (options == nullptr || FAILED(options->get_AdditionalBrowserArguments(&arguments))) return {};
  std::string text = narrow(arguments);
  CoTaskMemFree(arguments);
  return text;
}

}  // namespace
}  // namespace wv2

extern "C" {

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) noexcept {
  wv2::log_line("GetAvailableCoreWebView2BrowserVersionString");
  const bool removed = wv2::runtime_checked && wv2::environment(L"TESK_WV2_RUNTIME") == L"removed-after-check";
  wv2::runtime_checked = true;
  // With no runtime installed there is no version string.
  if (removed) {
    if (version != nullptr) *version = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  return wv2::give_string(wv2::BROWSER_VERSION, version);
}

HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) noexcept {
  if (handler == nullptr) return E_POINTER;
  try {
    wv2::log_line("CreateCoreWebView2EnvironmentWithOptions data=" + wv2::narrow(user_data_folder) +
                  " arguments=" + wv2::option(options));
    wv2::post([keep = wv2::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler)] {
      if (const HRESULT failure = wv2::scripted_failure(L"environment"); FAILED(failure)) {
        wv2::log_line("CreateCoreWebView2EnvironmentWithOptions failed " +
                      std::to_string(static_cast<unsigned long>(failure)));
        keep->Invoke(failure, nullptr);
        return;
      }
      auto environment = wv2::make_com(new wv2::Environment);
      keep->Invoke(S_OK, environment.get());
    });
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // extern "C"
