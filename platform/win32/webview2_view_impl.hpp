#pragma once

// The WebView2 view of a window: one class, its work split by concern across files:
// webview2_view.cpp (what the window asks of it), webview2_creation.cpp (making the web view,
// and making it again), webview2_navigation.cpp (navigations, failed loads, history, local
// content), webview2_gestures.cpp (activation reports, new windows, downloads, other programs'
// links), webview2_failures.cpp (page processes that end or stop answering),
// webview2_connecting.cpp (a page whose server has not answered yet), webview2_probe.cpp (the
// question asked of the page to tell that it hangs).

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "WebView2.h"
#include "com_handler.hpp"
#include "connecting_signs.hpp"
#include "context_menu.hpp"
#include "download_notices.hpp"
#include "engine_notifications.hpp"
#include "keys.hpp"
#include "page_permissions.hpp"
#include "updates/update_settings.hpp"
#include "core/connecting.hpp"
#include "core/diagnostic_line.hpp"
#include "core/history_entries.hpp"
#include "core/navigation_guard.hpp"
#include "core/page_hang.hpp"
#include "core/page_probe.hpp"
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

// A string the engine allocated with CoTaskMemAlloc, as UTF-8; the engine's copy is freed.
std::string take_co_string(LPWSTR text);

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

  Status start();
  void navigate(const std::string& href) override;
  void evaluate_script(std::string_view script) override;
  void reload() override;
  void apply(WindowAction action) override;
  void side_button(WindowAction action) override;
  void return_to(const std::string& failed) override;
  void set_shown(bool shown) override;
  void resize(const RECT& bounds) override;
  void focus() override;

 private:
  // webview2_creation.cpp: the environment, the controller and the web view, made and made again.
  void environment_ready(HRESULT result, ICoreWebView2Environment* env);
  void creation_failed(HRESULT result);
  void controller_ready(HRESULT result, ICoreWebView2Controller* controller);
  void add_document_script(const std::string& source);
  void script_added(HRESULT result);
  void prefer_dark_pages();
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
  void subscribe();
  void recreate(WebProcessEnd why = WebProcessEnd::crashed);

  // webview2_view.cpp: what the window's own state asks of the engine.
  ContextMenuActions context_menu_actions();
  void use_memory(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level);
  void on_full_screen_changed(IUnknown*);
  std::string shown_page() const;

  // webview2_navigation.cpp: top-level navigations, how they end, history, local content.
  // How a top-level navigation ended, as far as the window acts on it.
  struct NavigationEnd {
    UINT64 id = 0;
    bool success = true;
    bool by_policy = false;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 0;
    std::string source;  // the web view's Source when it ended
  };
  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void on_content_loading(ICoreWebView2ContentLoadingEventArgs*);
  void on_source_changed(ICoreWebView2SourceChangedEventArgs* args);
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void forget_navigation(UINT64 id);
  void finish_navigation(const NavigationEnd& end);
  void on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  static HistoryMove history_move_of(ICoreWebView2NavigationStartingEventArgs* args);
  bool history_move_may_go_on();
  void move_through_history(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*can)(BOOL*),
                            HRESULT (STDMETHODCALLTYPE ICoreWebView2::*go)());
  static bool is_local_content_href(const std::string& href);
  void serve_local_content(ICoreWebView2WebResourceRequestedEventArgs* args);

  // webview2_connecting.cpp: a page the server has not answered yet.
  void start_waiting(UINT64 id, const std::string& uri);
  void answered(const std::string& source);
  void stopped_waiting(UINT64 id);
  void show_sign(ConnectingSign sign);
  void give_up_waiting(unsigned load);

  // webview2_gestures.cpp: the top document's reports, new windows, downloads, other programs.
  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void after_reports(ReportBarrier::Decide decide);
  void on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
  std::optional<HandOffSource> source_frame_of(ICoreWebView2NewWindowRequestedEventArgs* args) const;
  void on_launching_external_uri(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  void decide_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                       const std::string& uri, std::optional<url::Url> page);

  // webview2_failures.cpp: page processes that end or stop answering.
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  // webview2_probe.cpp: the page asked a trivial question while the window shows.
  void keep_probing();
  void probe();
  void apply(const PageHang::Answer& answer);
  void ask_about_hang();
  void reload_hung_page();
  static FailedProcess failed_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void report_crash(const std::string& page, WebProcessEnd why = WebProcessEnd::crashed);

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
  PageProbe probe_;            // the question asked of the page while the window shows
  bool probing_ = false;       // the next question is scheduled
  PendingLoad waiting_;        // a navigation whose server has not answered yet
  UINT64 waiting_id_ = 0;
  std::string waiting_uri_;
  bool web_page_shown_ = false;  // a page of the web shows: not the first blank one, nor a local page
  std::vector<UINT64> given_up_;  // navigations stopped as not answering, until they complete
  std::unique_ptr<ConnectingSigns> signs_;  // made the first time one shows
};

}  // namespace tesk::platform::win32
