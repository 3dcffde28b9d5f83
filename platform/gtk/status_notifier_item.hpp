#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dbus_menu.hpp"
#include "gobject_ptr.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

// The tray icon as today's Linux panels show it: a freedesktop StatusNotifierItem on the
// session bus, with its menu over com.canonical.dbusmenu. Once the item and its menu answer on
// the bus, it registers its object path with the org.kde.StatusNotifierWatcher, and again with
// each watcher that appears later, so a panel that starts or restarts still finds it. Panels
// drop the icon when the process leaves the bus.
//
// The registration names the object path, not a name of its own: the watcher then knows the
// item by this connection's unique name. Given a well-known name instead, GNOME's AppIndicator
// extension watches that name as well, and when the watch's first answer comes after its
// first read of the properties, it empties its copy of Id and Menu and fails reading them
// again a second later ("Argument two may not be null"), dropping the icon.
class StatusNotifierItem {
 public:
  // Called for a click on a menu item, with the token the panel gave (ProvideXdgActivationToken)
  // since the last click, if any: the panel's leave to bring a window to the front.
  using MenuHandler = std::function<void(const MenuEvent& event, std::optional<std::string> token)>;

  // Without a session bus (bus null) the item is inert: there is nowhere to show it.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, TrayIconDefinition tray,
                                                            MenuHandler on_menu_event);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  StatusNotifierItem() = default;
  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self) noexcept;
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self) noexcept;
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self) noexcept;
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self) noexcept;
  // Asks the menu for its version over the bus until it answers, then registers.
  void confirm_menu_exported();
  static void on_menu_answer(GObject* bus, GAsyncResult* result, gpointer self) noexcept;
  void register_with_watcher();

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  std::string id_;
  std::string tooltip_;
  bool item_is_menu_ = true;
  GVariant* pixmap_ = nullptr;  // a(iiay), owned
  std::unique_ptr<DbusMenu> menu_;
  MenuHandler on_menu_event_;
  std::optional<std::string> token_;  // from the panel, for the next click
  std::string watcher_owner_;         // the current watcher's unique name, empty when none
  bool menu_exported_ = false;
  int menu_checks_ = 0;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  guint retry_id_ = 0;
};

}  // namespace tesk::platform::gtk
