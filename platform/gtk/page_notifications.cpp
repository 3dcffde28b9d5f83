#include "page_notifications.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace tesk::platform::gtk {
namespace {

std::string text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

std::shared_ptr<PageNotifications> PageNotifications::attach(WebKitWebView* view, DesktopNotifier& notifier,
                                                             const WindowBuilder& hooks,
                                                             std::function<void()> activated) {
  std::shared_ptr<PageNotifications> notifications(new PageNotifications(view, notifier, hooks, std::move(activated)));
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), notifications.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), notifications.get());
  return notifications;
}

PageNotifications::PageNotifications(WebKitWebView* view, DesktopNotifier& notifier, const WindowBuilder& hooks,
                                     std::function<void()> activated)
    : view_(view), notifier_(notifier), hooks_(hooks), activated_(std::move(activated)) {}

PageNotifications::~PageNotifications() {
  g_signal_handlers_disconnect_by_data(view_, this);
  for (Shown& shown : shown_) g_signal_handlers_disconnect_by_data(shown.page.get(), this);
}

// The engine lets every page of an allowed origin notify; the window lets only the pages the
// permission hook grants, judged by the top document showing now.
bool PageNotifications::page_may_notify() const {
  const char* uri = webkit_web_view_get_uri(view_);
  auto page = url::Url::parse(uri != nullptr ? uri : "");
  return page && hooks_.on_permission &&
         hooks_.on_permission({PermissionKind::notifications, std::move(*page), true}) == PermissionResponse::grant;
}

gboolean PageNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) noexcept {
  auto* notifications = static_cast<PageNotifications*>(self);
  try {
    if (notifications->page_may_notify())
      notifications->show(notification);
    else
      webkit_notification_close(notification);
  } catch (...) {
  }
  return TRUE;  // the engine's own notification never shows
}

void PageNotifications::show(WebKitNotification* notification) {
  // A notification with the tag of one still showing replaces it.
  const std::string tag = text(webkit_notification_get_tag(notification));
  if (!tag.empty()) {
    for (Shown& shown : std::vector<Shown>(shown_)) {
      if (text(webkit_notification_get_tag(shown.page.get())) != tag) continue;
      notifier_.close(shown.token);
      forget(shown.page.get());
    }
  }
  std::weak_ptr<PageNotifications> weak = weak_from_this();
  auto page = GObjectPtr<WebKitNotification>::retain(notification);
  DesktopNotification desktop{text(webkit_notification_get_title(notification)),
                              text(webkit_notification_get_body(notification)),
                              {{"default", "Open"}}};
  const DesktopNotifier::Token token = notifier_.notify(
      desktop,
      [weak, page](const std::string& action) {
        if (auto self = weak.lock(); self && action == "default") self->clicked(page.get());
      },
      [weak, page] {
        if (auto self = weak.lock()) self->closed_on_desktop(page.get());
      });
  shown_.push_back({page, token, document_});
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
}

bool PageNotifications::showing(WebKitNotification* notification) const {
  return std::any_of(shown_.begin(), shown_.end(),
                     [notification](const Shown& shown) { return shown.page.get() == notification; });
}

void PageNotifications::forget(WebKitNotification* notification) {
  g_signal_handlers_disconnect_by_data(notification, this);
  std::erase_if(shown_, [notification](const Shown& shown) { return shown.page.get() == notification; });
}

void PageNotifications::clicked(WebKitNotification* notification) {
  // The window comes forward even when the page that notified has gone; only a page still
  // there hears the click.
  activated_();
  if (showing(notification)) webkit_notification_clicked(notification);
}

void PageNotifications::closed_on_desktop(WebKitNotification* notification) {
  if (!showing(notification)) return;
  forget(notification);
  webkit_notification_close(notification);  // the page hears `close`
}

void PageNotifications::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  auto* notifications = static_cast<PageNotifications*>(self);
  if (event == WEBKIT_LOAD_STARTED) notifications->leaving_ = true;
  if (event == WEBKIT_LOAD_COMMITTED) ++notifications->document_;
  if (event == WEBKIT_LOAD_FINISHED) notifications->leaving_ = false;
}

// The engine closes a page's notifications when its document goes away too; those stay on the
// desktop, where a click still brings the window back. Only the page's own close() (or its
// tag, replaced) takes one off.
void PageNotifications::on_page_closed(WebKitNotification* notification, gpointer self) noexcept {
  auto* notifications = static_cast<PageNotifications*>(self);
  try {
    for (const Shown& shown : notifications->shown_) {
      if (shown.page.get() != notification) continue;
      const bool page_gone = notifications->leaving_ || shown.document != notifications->document_;
      if (!page_gone) notifications->notifier_.close(shown.token);
      break;
    }
    notifications->forget(notification);
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
