#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "dbus_menu.hpp"
#include "gobject_ptr.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

// The tray icon as today's Linux panels show it: a freedesktop StatusNotifierItem on the
// session bus, with its menu over com.canonical.dbusmenu. The item owns a well-known name
// and registers it with the org.kde.StatusNotifierWatcher each time one appears, so a
// panel that starts or restarts later still finds it. Destroying the item releases the
// name, which is what tells every panel to drop the icon.
class StatusNotifierItem {
 public:
  using MenuHandler = std::function<void(const MenuEvent& event)>;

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
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer self) noexcept;
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self) noexcept;
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self) noexcept;
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self) noexcept;
  void register_with_watcher();

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  std::string id_;
  std::string tooltip_;
  bool item_is_menu_ = true;
  GVariant* pixmap_ = nullptr;  // a(iiay), owned
  std::unique_ptr<DbusMenu> menu_;
  std::string bus_name_;       // the name registered with the watcher
  std::string watcher_owner_;  // the current watcher's unique name, empty when none
  bool name_ready_ = false;
  guint object_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace tesk::platform::gtk
