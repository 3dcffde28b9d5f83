#pragma once

// The web view's permission requests, answered by the window's permission hook: the engine
// shows no prompt. WebKitGTK does not say which frame asked, so no request counts as the top
// document's. The origins the shell allows to notify are given to each new page process in
// advance instead, and a top document of theirs never asks: WebKitGTK would still ask on a
// click (and answer "denied" by itself without one), so in the top frame
// Notification.requestPermission answers with the permission already decided, as the
// Notifications standard has it.

#include <webkit2/webkit2.h>

#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

class PagePermissions {
 public:
  // The hooks and both objects outlive this.
  PagePermissions(WebKitWebContext* context, WebKitWebView* view, WebKitUserContentManager* scripts,
                  const WindowBuilder& hooks);
  ~PagePermissions();
  PagePermissions(const PagePermissions&) = delete;
  PagePermissions& operator=(const PagePermissions&) = delete;

 private:
  static gboolean on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) noexcept;
  static gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) noexcept;
  static void on_initialize_notifications(WebKitWebContext* context, gpointer self) noexcept;

  WebKitWebContext* context_;
  WebKitWebView* view_;
  const WindowBuilder& hooks_;
};

}  // namespace tesk::platform::gtk
