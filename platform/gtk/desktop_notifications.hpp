#pragma once

// A client of the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous; without a session bus or a service, a
// notification is dropped with one "[tesk] " line.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/activation_token.hpp"
#include "gobject_ptr.hpp"
#include "tesk/platform/config.hpp"

namespace tesk::platform::gtk {

struct DesktopNotification {
  std::string summary;
  std::string body;                                          // plain text: escaped for servers that read markup
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
};

class DesktopNotifier {
 public:
  using Token = std::uint64_t;  // ours, known at once; the server's id comes later
  using ActionHandler = std::function<void(const std::string& action)>;
  using ClosedHandler = std::function<void()>;

  // An action's handler runs with the token the server gave for it (its ActivationToken
  // signal, sent right before ActionInvoked) held in `activation`, so the window it brings
  // forward comes to the front as the click that asked for it.
  DesktopNotifier(const ShellConfig& config, ActivationTokens& activation);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // The handlers run on the main thread: on_action for each action the user invokes,
  // on_closed once when the server reports the notification gone.
  Token notify(const DesktopNotification& notification, ActionHandler on_action, ClosedHandler on_closed = {});
  // Takes the notification off the desktop; its handlers are dropped.
  void close(Token token);

 private:
  struct Shown {
    std::uint32_t id = 0;  // 0 until the server answers
    bool close_when_known = false;
    ActionHandler on_action;
    ClosedHandler on_closed;
    std::optional<std::string> token;  // for the action the server is about to report
  };
  struct State {
    GObjectPtr<GDBusConnection> bus;
    std::map<Token, Shown> shown;
    bool markup = true;  // until the server says otherwise, escape
    ActivationTokens* activation = nullptr;
  };

  bool connect();
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer state) noexcept;
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer data) noexcept;
  static void send_close(GDBusConnection* bus, std::uint32_t id);

  std::string app_name_;
  std::string desktop_entry_;
  std::optional<Image> icon_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  Token next_token_ = 1;
  unsigned subscription_ = 0;
  bool tried_ = false;
};

}  // namespace tesk::platform::gtk
