#include "status_notifier_item.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/activation_token.hpp"
#include "core/tray_encoding.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
// The menu's exporter finds the bus on its own, a moment after it is made; the item waits for
// it at most this many times this long before registering without it.
constexpr int MENU_CHECKS = 100;
constexpr guint MENU_CHECK_PAUSE_MS = 10;

constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* pixmaps_of(int width, int height, const std::vector<std::uint8_t>& argb) {
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* pixmap = g_variant_new("(ii@ay)", width, height, data);
  return g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1));
}

void finish_registration(GObject* bus, GAsyncResult* result, gpointer) noexcept {
  // A watcher that refuses or vanishes mid-call is not ours to report: the next watcher to
  // appear gets the item again.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply) g_variant_unref(reply);
}

GDBusInterfaceInfo* item_interface() {
  // Parsed once; the description is the same for every item and lives as long as the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, TrayIconDefinition tray,
                                                                       MenuHandler on_menu_event) {
  auto argb = to_argb32_network_order(tray.icon);
  if (!argb) return std::unexpected(argb.error());
  // The exported menu carries no shortcuts: refuse an accelerator rather than drop it unseen.
  for (const MenuItem& entry : tray.menu) {
    if (entry.accelerator) return fail("the tray menu cannot show keyboard accelerators");
  }

  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->id_ = std::move(tray.id);
  item->tooltip_ = std::move(tray.tooltip);
  item->item_is_menu_ = tray.menu_on_left_click;
  item->pixmap_ = pixmaps_of(tray.icon.width, tray.icon.height, *argb);
  if (bus == nullptr) return item;

  item->on_menu_event_ = std::move(on_menu_event);
  auto menu = DbusMenu::create(MENU_PATH, tray.menu, [self = item.get()](const std::string& id) {
    // A token serves the click it came with: the next click waits for the panel's next one.
    auto token = std::exchange(self->token_, std::nullopt);
    if (self->on_menu_event_) self->on_menu_event_(MenuEvent{id}, std::move(token));
  });
  if (!menu) return std::unexpected(menu.error());
  item->menu_ = std::move(*menu);

  GError* raw_error = nullptr;
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  item->object_id_ =
      g_dbus_connection_register_object(bus, ITEM_PATH, item_interface(), &vtable, item.get(), nullptr, &raw_error);
  if (item->object_id_ == 0) {
    GErrorPtr error(raw_error);
    return fail(std::string("cannot put the tray icon on the session bus: ") + (error ? error->message : "unknown"));
  }
  item->bus_ = GObjectPtr<GDBusConnection>::retain(bus);
  item->cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  item->confirm_menu_exported();
  item->watch_id_ = g_bus_watch_name_on_connection(bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, item.get(), nullptr);
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (retry_id_ != 0) g_source_remove(retry_id_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  menu_.reset();
  // The process may end right after this: hand the changes to the bus before it does.
  if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  if (pixmap_) g_variant_unref(pixmap_);
}

void StatusNotifierItem::confirm_menu_exported() {
  // A round trip through the bus to this very connection: once the menu answers, a panel
  // that reads the Menu property finds it there.
  g_dbus_connection_call(bus_.get(), g_dbus_connection_get_unique_name(bus_.get()), MENU_PATH,
                         "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", MENU_INTERFACE, "Version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_menu_answer, this);
}

void StatusNotifierItem::on_menu_answer(GObject* bus, GAsyncResult* result, gpointer self) noexcept {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the item is gone
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (error && ++item->menu_checks_ < MENU_CHECKS) {
    item->retry_id_ = g_timeout_add(MENU_CHECK_PAUSE_MS, [](gpointer data) noexcept -> gboolean {
      auto* again = static_cast<StatusNotifierItem*>(data);
      again->retry_id_ = 0;
      again->confirm_menu_exported();
      return G_SOURCE_REMOVE;
    }, item);
    return;
  }
  // Answered, or never will: an icon without its menu still beats none.
  item->menu_exported_ = true;
  item->register_with_watcher();
}

void StatusNotifierItem::register_with_watcher() {
  if (!menu_exported_ || watcher_owner_.empty()) return;
  g_dbus_connection_call(bus_.get(), watcher_owner_.c_str(), WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", ITEM_PATH), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         finish_registration, nullptr);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) noexcept {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcher_owner_ = owner;
  item->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) noexcept {
  static_cast<StatusNotifierItem*>(self)->watcher_owner_.clear();
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) noexcept {
  // A panel hands over a token right before the click it is for. One that cannot be passed
  // on is dropped: the click then brings the window forward as it would without one.
  if (std::strcmp(method, "ProvideXdgActivationToken") == 0) {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    static_cast<StatusNotifierItem*>(self)->token_ = usable_activation_token(token);
  }
  // Clicks on the icon itself do nothing: the panel opens the exported menu on its own.
  // ContextMenu, Activate, SecondaryActivate and Scroll are all answered and ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* property, GError** error, gpointer self) noexcept {
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  const auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(item->id_.c_str());
  if (is("Title")) return g_variant_new_string(item->tooltip_.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("Menu")) return g_variant_new_object_path(item->menu_ ? MENU_PATH : "/");
  if (is("ItemIsMenu")) return g_variant_new_boolean(item->item_is_menu_);
  if (is("IconPixmap")) return g_variant_ref(item->pixmap_);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return no_pixmaps();
  if (is("IconThemePath") || is("IconName") || is("OverlayIconName") || is("AttentionIconName") ||
      is("AttentionMovieName"))
    return g_variant_new_string("");
  if (is("ToolTip")) {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), item->tooltip_.c_str(), "");
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s on %s", property, ITEM_INTERFACE);
  return nullptr;
}

}  // namespace tesk::platform::gtk
