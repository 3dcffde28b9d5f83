#pragma once

// The pages' notifications as tray balloons. The page keeps the engine's own Notification;
// the permission is the window's hook's answer to PermissionRequested, and what the engine
// then lets through arrives as NotificationReceived (ICoreWebView2_24). The shell takes each
// one (Handled: no engine UI) and shows it as the tray icon's balloon; the notification's
// Report* calls tell the page what became of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WebView2.h"
#include "balloons.hpp"
#include "com_handler.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

class EngineNotifications : public std::enable_shared_from_this<EngineNotifications> {
 public:
  struct Hooks {
    const WindowBuilder* builder = nullptr;  // the permission hook; outlives this
    Balloons* balloons = nullptr;            // none: nothing shows
    std::function<void()> activated;         // a balloon was clicked: the window comes forward
  };

  explicit EngineNotifications(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Takes the web view's notifications from now on (nothing without ICoreWebView2_24).
  void subscribe(ICoreWebView2* webview);
  // A new top-level document has committed: the earlier one hears no more clicks.
  void committed() { ++document_; }

 private:
  struct Shown {
    ComPtr<ICoreWebView2Notification> notification;
    std::string tag;
    std::uint64_t document = 0;
    Balloons::Id balloon = 0;
  };

  void received(ICoreWebView2NotificationReceivedEventArgs* args);
  bool origin_may_notify(const std::string& origin) const;
  void close_requested(ICoreWebView2Notification* notification);
  void clicked(ICoreWebView2Notification* notification);
  void dismissed(ICoreWebView2Notification* notification);

  Hooks hooks_;
  std::uint64_t document_ = 0;
  std::optional<Shown> shown_;  // Windows shows one balloon at a time: the newest
};

}  // namespace tesk::platform::win32
