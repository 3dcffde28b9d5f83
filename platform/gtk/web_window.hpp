#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.hpp"
#include "page_bridge.hpp"
#include "page_notifications.hpp"
#include "permissions.hpp"
#include "tesk/platform/application.hpp"
#include "core/connecting.hpp"
#include "core/key_map.hpp"
#include "core/navigation_guard.hpp"
#include "core/page_hang.hpp"
#include "core/page_probe.hpp"
#include "core/report_barrier.hpp"

namespace tesk::platform::gtk {

class GtkShellApplication;
class WindowPlaceKeeper;
class DesktopNotifier;

// One top-level GTK window hosting one WebKitWebView, built from a window definition.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  static Result<std::shared_ptr<WebWindow>> create(GtkShellApplication& app, WebKitWebContext* context,
                                                   WindowBuilder builder);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  AppHandle app() const override;
  Status show() override;
  Status unminimize() override;
  Status set_focus() override;
  Status load_url(const url::Url& target) override;
  Status evaluate_script(std::string_view script) override;
  Status reload() override;
  Status show_local_page(const url::Url& page) override;

  // Closes the native window (on exit).
  void close();
  bool closed() const { return destroyed_; }
  GtkWindow* native_window() const { return GTK_WINDOW(window_.get()); }
  const WindowDefinition& definition() const { return builder_.definition; }

 private:
  WebWindow(GtkShellApplication& app, WindowBuilder builder);
  void build(WebKitWebContext* context);
  void start_loading(const std::string& href);
  void queue_load(std::string href);

  // Navigation, new-window and response decisions (web_window_policy.cpp).
  void connect_policy_signals(WebKitWebContext* context);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self) noexcept;
  static void on_top_activation(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) noexcept;
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self) noexcept;
  bool decide_navigation(WebKitNavigationPolicyDecision* decision);
  // Decisions that wait until every activation report the top document sent is in
  // (web_window_reports.cpp).
  void after_reports(ReportBarrier::Decide decide);
  void hold_navigation(WebKitPolicyDecision* decision, std::string uri, NavigationRequest request);
  // A page asked for a new window: decided at once, or once the input's report is in where
  // the report decides what becomes of it.
  void new_window(std::string uri);
  void hold_download(WebKitDownload* download, std::string uri);
  static void start_saving(WebKitDownload* download, DesktopNotifier& notifier);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  std::optional<url::Url> current_page() const;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

  // Failed loads and ended page processes (web_window_failures.cpp).
  void connect_failure_signals();
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) noexcept;
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                                 gpointer self) noexcept;
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) noexcept;
  bool report_load_failure(LoadFailure failure);

  // A page that stops answering: the question over the window and its answers (web_window_hang.cpp).
  void connect_hang_signals();
  static void on_responsiveness(WebKitWebView*, GParamSpec*, gpointer self) noexcept;
  static void on_question_response(GtkDialog*, gint response, gpointer self) noexcept;
  void apply(const PageHang::Answer& answer);
  void ask_about_hang();
  void close_question();
  void end_hung_page();
  // How an ended page process is reported to the application; nothing when the window has
  // brought the page back itself (a load asked for while the page was hung).
  std::optional<WebProcessEnd> after_termination(WebKitWebProcessTerminationReason reason);

  // The page asked a trivial question while the window shows (web_window_probe.cpp).
  void connect_probe_signals();
  static gboolean on_shown_state(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  void update_probing();
  void send_probe();

  // A page the server has not answered yet (web_window_connecting.cpp).
  void build_connecting_signs(GtkOverlay* overlay);
  void on_load_started();
  void on_load_committed();
  void show_sign(ConnectingSign sign);
  void give_up_waiting(unsigned load);

  // The context menu (context_menu.cpp).
  void connect_context_menu();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self) noexcept;
  WebKitContextMenuItem* context_action_item(ContextMenuItem item, std::string uri);
  void run_context_item(ContextMenuItem item, const std::string& uri);

  // Keys and mouse buttons the window answers itself (keys.cpp).
  void connect_keys();
  void apply(WindowAction action);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self) noexcept;
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer self) noexcept;


  GtkShellApplication& app_;
  std::string label_;
  WindowBuilder builder_;
  GObjectPtr<GtkWidget> window_;    // GTK owns toplevels; this keeps the object alive for us
  GObjectPtr<WebKitWebView> view_;  // ours too: it outlives the destroyed window until we go
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebContext> context_;  // shared by windows; its signals carry our downloads
  bool destroyed_ = false;
  bool document_committed_ = false;  // until then the engine's initial empty document shows
  bool local_page_pending_ = false;  // a local page was asked for and has not committed yet
  bool reload_when_shown_ = false;   // a reload asked for before it did

  NavigationGuard guard_{builder_};  // decides navigations, downloads and new windows
  ReportBarrier reports_;            // decisions waiting for the top document's reports
  std::string failing_uri_;          // while a failed load is being reported

  PageHang hang_{builder_.definition.unresponsive_page, true};
  GObjectPtr<GtkWidget> question_;  // the question about a hung page, while it shows
  bool ending_hung_page_ = false;   // its process is being ended for the user's reload
  std::string load_after_hang_;     // a page asked for while the page was hung
  PageProbe probe_;                 // the question asked of the page, while the window shows
  guint probe_source_ = 0;          // asks it, every PROBE_EVERY

  PendingLoad pending_;              // a load the server has not answered yet
  std::string pending_uri_;          // what it asked for
  bool web_page_shown_ = false;      // a page of the web shows: not the first empty document, nor a local page
  GtkWidget* connecting_page_ = nullptr;     // owned by the window, like the two below
  GtkWidget* connecting_spinner_ = nullptr;
  GtkWidget* progress_line_ = nullptr;
  guint pulse_source_ = 0;           // moves the line while it shows

  std::unique_ptr<PagePermissions> permissions_;      // permissions.cpp
  std::shared_ptr<PageNotifications> notifications_;  // page_notifications.cpp
  std::unique_ptr<WindowPlaceKeeper> place_;  // remembers where the window was
  std::unique_ptr<PageBridge> bridge_;  // last, so it goes first, while the view still exists
};

}  // namespace tesk::platform::gtk
