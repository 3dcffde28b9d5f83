#pragma once

// The page's notifications (the web view's "show-notification"), shown by the desktop's
// notification service instead of the engine. Clicking one raises the window's
// NotificationActivated event and the page's `click`; the page's close() closes it.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "desktop_notifications.hpp"
#include "gobject_ptr.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

class PageNotifications : public std::enable_shared_from_this<PageNotifications> {
 public:
  // The view, the notifier and the hooks outlive this; `activated` runs on a click.
  static std::shared_ptr<PageNotifications> attach(WebKitWebView* view, DesktopNotifier& notifier,
                                                   const WindowBuilder& hooks, std::function<void()> activated);
  ~PageNotifications();
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

 private:
  PageNotifications(WebKitWebView* view, DesktopNotifier& notifier, const WindowBuilder& hooks,
                    std::function<void()> activated);
  struct Shown {
    GObjectPtr<WebKitNotification> page;
    DesktopNotifier::Token token = 0;
    unsigned document = 0;  // which of the view's documents showed it
  };

  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) noexcept;
  static void on_page_closed(WebKitNotification* notification, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  bool page_may_notify() const;
  void show(WebKitNotification* notification);
  bool showing(WebKitNotification* notification) const;
  void forget(WebKitNotification* notification);
  void clicked(WebKitNotification* notification);
  void closed_on_desktop(WebKitNotification* notification);

  WebKitWebView* view_;
  DesktopNotifier& notifier_;
  const WindowBuilder& hooks_;
  std::function<void()> activated_;
  std::vector<Shown> shown_;
  unsigned document_ = 0;  // counts the documents committed in the view
  bool leaving_ = false;   // a top-level load has started and not finished
};

}  // namespace tesk::platform::gtk
