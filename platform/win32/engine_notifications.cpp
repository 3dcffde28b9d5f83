#include "engine_notifications.hpp"

#include <algorithm>
#include <utility>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

std::string text_of(ICoreWebView2Notification* notification,
                    HRESULT (STDMETHODCALLTYPE ICoreWebView2Notification::*get)(LPWSTR*)) {
  LPWSTR raw = nullptr;
  if (FAILED((notification->*get)(&raw)) || raw == nullptr) return {};
  std::string text = narrow(raw);
  CoTaskMemFree(raw);
  return text;
}

}  // namespace

void EngineNotifications::subscribe(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2_24> webview24;
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_24, reinterpret_cast<void**>(webview24.out()))) || !webview24)
    return;
  std::weak_ptr<EngineNotifications> weak = weak_from_this();
  auto handler = ComPtr<ICoreWebView2NotificationReceivedEventHandler>::adopt(
      ComHandler<ICoreWebView2NotificationReceivedEventHandler, ICoreWebView2*,
                 ICoreWebView2NotificationReceivedEventArgs*>::make(IID_ICoreWebView2NotificationReceivedEventHandler,
                                                                    [weak](ICoreWebView2*,
                                                                           ICoreWebView2NotificationReceivedEventArgs*
                                                                               args) {
                                                                      if (auto self = weak.lock(); self && args)
                                                                        self->received(args);
                                                                      return S_OK;
                                                                    }));
  EventRegistrationToken token{};
  webview24->add_NotificationReceived(handler.get(), &token);
}

void EngineNotifications::received(ICoreWebView2NotificationReceivedEventArgs* args) {
  // Taken whatever follows: the engine's own notification UI never shows.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  std::string origin;
  if (SUCCEEDED(args->get_SenderOrigin(&raw)) && raw != nullptr) origin = narrow(raw);
  if (raw != nullptr) CoTaskMemFree(raw);
  ComPtr<ICoreWebView2Notification> notification;
  if (FAILED(args->get_Notification(notification.out())) || !notification) return;
  // The engine lets through what its permission allows; the sender is checked again.
  if (!origin_may_notify(origin) || hooks_.balloons == nullptr) return;

  std::weak_ptr<EngineNotifications> weak = weak_from_this();
  auto closing = ComPtr<ICoreWebView2NotificationCloseRequestedEventHandler>::adopt(
      ComHandler<ICoreWebView2NotificationCloseRequestedEventHandler, ICoreWebView2Notification*, IUnknown*>::make(
          IID_ICoreWebView2NotificationCloseRequestedEventHandler, [weak](ICoreWebView2Notification* sender, IUnknown*) {
            if (auto self = weak.lock(); self && sender) self->close_requested(sender);
            return S_OK;
          }));
  EventRegistrationToken token{};
  notification->add_CloseRequested(closing.get(), &token);

  const std::string title = text_of(notification.get(), &ICoreWebView2Notification::get_Title);
  const std::string body = text_of(notification.get(), &ICoreWebView2Notification::get_Body);
  const std::string tag = text_of(notification.get(), &ICoreWebView2Notification::get_Tag);
  // A notification taking the tag of the one showing replaces it: the page has already let
  // that one go, so it is withdrawn rather than reported closed.
  if (shown_ && !tag.empty() && shown_->tag == tag && shown_->document == document_) {
    hooks_.balloons->withdraw_balloon(shown_->balloon);
    shown_.reset();
  }
  const Balloons::Id balloon = hooks_.balloons->show_balloon(
      {title, body},
      [weak, keep = notification] {
        if (auto self = weak.lock()) self->clicked(keep.get());
      },
      [weak, keep = notification] {
        if (auto self = weak.lock()) self->dismissed(keep.get());
      });
  if (balloon == 0) return;
  shown_ = Shown{std::move(notification), tag, document_, balloon};
  shown_->notification->ReportShown();
}

// Judged by the origin the engine names, against the service's origins.
bool EngineNotifications::origin_may_notify(const std::string& origin) const {
  auto sender = url::Url::parse(origin);
  if (!sender || hooks_.builder == nullptr) return false;
  const auto& granted = hooks_.builder->notification_origins;
  return std::ranges::find(granted, sender->origin()) != granted.end();
}

// The page's close(): its balloon comes off, if it is still the one showing.
void EngineNotifications::close_requested(ICoreWebView2Notification* notification) {
  if (!shown_ || shown_->notification.get() != notification) return;
  if (hooks_.balloons != nullptr) hooks_.balloons->withdraw_balloon(shown_->balloon);
  shown_.reset();
}

// The window comes forward even when the page that notified has gone; only a page still
// there hears the click.
void EngineNotifications::clicked(ICoreWebView2Notification* notification) {
  const bool current = shown_ && shown_->notification.get() == notification && shown_->document == document_;
  if (shown_ && shown_->notification.get() == notification) shown_.reset();
  if (hooks_.activated) hooks_.activated();
  if (current) notification->ReportClicked();
}

// Timed out, closed by the user, or replaced by a newer balloon (from inside show_balloon,
// while this one is still recorded as showing).
void EngineNotifications::dismissed(ICoreWebView2Notification* notification) {
  const bool current = shown_ && shown_->notification.get() == notification && shown_->document == document_;
  if (shown_ && shown_->notification.get() == notification) shown_.reset();
  if (current) notification->ReportClosed();
}

}  // namespace tesk::platform::win32
