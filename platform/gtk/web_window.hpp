#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "page_bridge.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

class GtkShellApplication;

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
  Status reload() override;                              // web_window_failures.cpp
  Status show_local_page(const url::Url& page) override;  // web_window_failures.cpp

  // Closes the native window (on exit).
  void close();
  bool closed() const { return destroyed_; }
  GtkWindow* native_window() const { return GTK_WINDOW(window_.get()); }
  const WindowDefinition& definition() const { return builder_.definition; }

 private:
  WebWindow(GtkShellApplication& app, WindowBuilder builder);
  void build(WebKitWebContext* context);
  void start_loading(const std::string& href);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self) noexcept;
  static void on_frame_gesture(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;

  // Failed loads and ended page processes (web_window_failures.cpp).
  void connect_failure_signals();
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) noexcept;
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                                 gpointer self) noexcept;
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) noexcept;
  bool report_load_failure(LoadFailure failure);

  bool decide_navigation(WebKitNavigationPolicyDecision* decision);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  void request_new_window(WebKitNavigationAction* action);
  bool ask_navigation_hook(const url::Url& target);

  GtkShellApplication& app_;
  std::string label_;
  WindowBuilder builder_;
  GObjectPtr<GtkWidget> window_;    // GTK owns toplevels; this keeps the object alive for us
  GObjectPtr<WebKitWebView> view_;  // ours too: it outlives the destroyed window until we go
  GObjectPtr<WebKitUserContentManager> content_manager_;
  bool destroyed_ = false;

  // Navigation bookkeeping (see decide_navigation_policy).
  std::vector<std::string> shell_requested_;  // hrefs the application asked to load
  std::string allowed_href_;                  // what the hook last allowed before a response
  std::chrono::steady_clock::time_point last_frame_gesture_{};
  std::string failing_uri_;  // while a failed load is being reported

  std::unique_ptr<PageBridge> bridge_;  // last, so it goes first, while the view still exists
};

}  // namespace tesk::platform::gtk
