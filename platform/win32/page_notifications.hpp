#pragma once

// The service's notifications as tray balloons. The pinned WebView2 SDK raises no event for
// a page's notification, so the shell's document script replaces window.Notification in the
// top document with one of the same shape that posts {tesk: "notification", ...} web
// messages; the shell shows them when the sending document (the event's Source, never the
// message) is one the permission hook lets notify, and posts the balloon's click back as
// {tesk: "notification", event: "click", id} while that document is still there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "balloons.hpp"
#include "tesk/platform/application.hpp"
#include "tesk/platform/json.hpp"

namespace tesk::platform::win32 {

class PageNotifications : public std::enable_shared_from_this<PageNotifications> {
 public:
  struct Hooks {
    const WindowBuilder* builder = nullptr;  // the permission hook; outlives this
    Balloons* balloons = nullptr;            // none: nothing shows
    std::function<void()> activated;         // a balloon was clicked: the window comes forward
    std::function<void(const std::string& json)> post;  // to the top document
  };

  explicit PageNotifications(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The script's part that replaces window.Notification; it runs in the top document, where
  // `toShell` posts to the shell and `webview` is window.chrome.webview. Pages of these
  // origins read the permission as "granted" from their first script.
  static std::string script(const std::vector<std::string>& granted_origins);

  // A new top-level document has committed: the earlier one hears no more clicks.
  void committed() { ++document_; }
  // One {tesk: "notification"} message of the top-level document at `source`.
  void received(std::string_view source, const JsonValue& message);

 private:
  struct Shown {
    std::string id;  // the page's
    std::string tag;
    std::uint64_t document = 0;
    Balloons::Id balloon = 0;
  };

  bool page_may_notify(std::string_view source) const;
  void show(const std::string& id, const std::string& title, const std::string& body, const std::string& tag);
  void close(const std::string& id);
  void clicked();

  Hooks hooks_;
  std::uint64_t document_ = 0;
  std::optional<Shown> shown_;  // Windows shows one balloon at a time: the newest
};

}  // namespace tesk::platform::win32
