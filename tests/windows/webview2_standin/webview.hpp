#pragma once

// The web view: it records what the shell asks of it and plays navigations out as the test
// scripts them, raising the events the real engine raises, in the documented order.

#include <map>
#include <string>
#include <vector>

#include "com.hpp"
#include "context_menu.hpp"
#include "event_args.hpp"
#include "permissions.hpp"
#include "settings.hpp"

namespace wv2 {

class WebView final : public Com<ICoreWebView2_18Stub> {
 public:
  explicit WebView(ICoreWebView2Environment* environment);

  // The test's script.
  void start_navigation(const std::wstring& uri, bool user_initiated);
  void fail(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) { failures_[uri] = status; }
  void succeed(const std::wstring& uri) { failures_.erase(uri); }
  void redirect(const std::wstring& from, const std::wstring& to) { redirects_[from] = to; }
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void request_new_window(const std::wstring& uri, bool user_initiated);
  void start_download(const std::wstring& uri);
  // The last download the engine saved ends; false if there is none.
  bool end_download(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);
  void post_from_top(const std::wstring& json);
  void post_from_frame(const std::wstring& json);
  void navigate_frame(const std::wstring& uri, bool user_initiated);
  void drop(const std::wstring& uri, bool page_takes_it);
  bool external_drop_allowed() const { return external_drop_; }
  void allow_external_drop(bool allow) { external_drop_ = allow; }
  void show_full_screen(bool full);
  void create_frame(const std::wstring& name);
  // A request from the top document, or from the named frame; false if there is no such frame.
  bool request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri, const std::wstring& frame);
  void show_context_menu(const Hit& hit);
  // A key pressed while the web view has the focus; `modifiers` are held down meanwhile.
  void press_key(UINT virtual_key, const std::vector<UINT>& modifiers, bool repeat);
  void set_controller(ICoreWebView2Controller* controller) { controller_ = controller; }
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler>& accelerator_keys() { return accelerator_keys_; }
  // The user picks an item of the menu showing, as the log shows it; false if there is none.
  bool select_context_item(const std::string& shown);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* full) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;

#define WV2_EVENT(name, list)                                                                                     \
  HRESULT STDMETHODCALLTYPE add_##name(ICoreWebView2##name##EventHandler* handler, EventRegistrationToken* token) \
      override {                                                                                                  \
    log_line("add_" #name);                                                                                       \
    return list.add(handler, token);                                                                              \
  }                                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override { return list.remove(token); }
  WV2_EVENT(NavigationStarting, navigation_starting_)
  WV2_EVENT(ContentLoading, content_loading_)
  WV2_EVENT(NavigationCompleted, navigation_completed_)
  WV2_EVENT(NewWindowRequested, new_window_requested_)
  WV2_EVENT(ProcessFailed, process_failed_)
  WV2_EVENT(WebResourceRequested, web_resource_requested_)
  WV2_EVENT(DownloadStarting, download_starting_)
  WV2_EVENT(PermissionRequested, permission_requested_)
  WV2_EVENT(WebMessageReceived, web_message_received_)
  WV2_EVENT(LaunchingExternalUriScheme, launching_external_uri_scheme_)
  WV2_EVENT(ContainsFullScreenElementChanged, full_screen_changed_)
  WV2_EVENT(FrameCreated, frame_created_)
  WV2_EVENT(ContextMenuRequested, context_menu_requested_)
  WV2_EVENT(ServerCertificateErrorDetected, server_certificate_error_detected_)
#undef WV2_EVENT

 private:
  HRESULT refuse_closed(const char* method);
  void run_navigation(std::wstring uri, bool user_initiated, bool redirected, UINT64 id);
  // The shell's answer for a URL under a WebResourceRequested filter; 0 when it gave none.
  int ask_for_resource(const std::wstring& uri);
  void commit(const std::wstring& uri, UINT64 id, int http_status);
  void fail_navigation(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void complete(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);
  void report_certificate_error(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // Whether the engine goes on to launch the program of the URI's scheme.
  bool launch_external(const std::wstring& uri, bool user_initiated);

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<Settings> settings_;
  ComPtr<Profile> profile_;
  std::wstring source_ = L"about:blank";
  bool closed_ = false;  // its browser process has exited
  bool full_screen_ = false;  // an element of the page is shown full screen
  UINT64 next_navigation_ = 1;
  std::vector<std::wstring> document_scripts_;
  ComPtr<DownloadOperation> download_;  // the last one saved
  std::vector<std::wstring> resource_filters_;
  std::map<std::wstring, COREWEBVIEW2_WEB_ERROR_STATUS> failures_;
  std::map<std::wstring, std::wstring> redirects_;
  bool external_drop_ = true;  // ICoreWebView2Controller4::AllowExternalDrop defaults to TRUE
  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventList<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  EventList<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  EventList<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventList<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external_uri_scheme_;
  EventList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
  EventList<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  EventList<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested_;
  EventList<ICoreWebView2ServerCertificateErrorDetectedEventHandler> server_certificate_error_detected_;
  ComPtr<MenuItems> shown_menu_;  // the context menu on screen, if any
  ICoreWebView2Controller* controller_ = nullptr;  // the controller owns the web view
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_keys_;
  std::map<std::wstring, ComPtr<Frame>> frames_;
  // Answers kept in the profile, by origin and kind.
  std::map<std::pair<std::wstring, int>, COREWEBVIEW2_PERMISSION_STATE> saved_permissions_;
};

}  // namespace wv2
