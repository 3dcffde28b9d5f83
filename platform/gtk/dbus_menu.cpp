/*
 * Builds a flat dbusmenu tree from a list of items, exports it through a libdbusmenu server and
 * passes each activation to one handler with the item's own id. The tree is complete before the
 * server gets its root. Each item's signal carries a pointer to an Entry, which leads back to the
 * menu and the id, so the destructor cuts these connections before it releases anything.
 */
#include "dbus_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cstdio>

#include "core/tray_encoding.hpp"

namespace tesk::platform::gtk {

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(const char* object_path, const std::vector<MenuItem>& items,
                                                   ActivateHandler on_activate) {
  std::unique_ptr<DbusMenu> menu(new DbusMenu());
  menu->on_activate_ = std::move(on_activate);
  menu->root_ = dbusmenu_menuitem_new_with_id(0);
  int next_id = 1;
  for (const MenuItem& item : items) {
    DbusmenuMenuitem* entry_item = dbusmenu_menuitem_new_with_id(next_id++);
    const std::string label = to_menu_label(item.text);
    dbusmenu_menuitem_property_set(entry_item, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
    dbusmenu_menuitem_property_set_bool(entry_item, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled ? TRUE : FALSE);
    // The signal keeps this address, so the Entry sits on the heap, where it stays put when
    // entries_ grows.
    auto& entry = menu->entries_.emplace_back(std::make_unique<Entry>(Entry{menu.get(), item.id}));
    g_signal_connect(entry_item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), entry.get());
    dbusmenu_menuitem_child_append(menu->root_, entry_item);
    // Keeps the reference from creation, which the destructor releases.
    menu->items_.push_back(entry_item);
  }
  // The server finds the session bus on its own and exports the menu once it has it.
  menu->server_ = dbusmenu_server_new(object_path);
  dbusmenu_server_set_root(menu->server_, menu->root_);
  return menu;
}

DbusMenu::~DbusMenu() {
  // items_ and entries_ run in parallel, so index i yields the same pointer the item's signal was
  // connected with.
  for (std::size_t i = 0; i < items_.size(); ++i) g_signal_handlers_disconnect_by_data(items_[i], entries_[i].get());
  if (server_) g_object_unref(server_);  // unexports the menu
  for (DbusmenuMenuitem* item : items_) g_object_unref(item);
  if (root_) g_object_unref(root_);
}

void DbusMenu::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) noexcept {
  const auto* entry = static_cast<const Entry*>(data);
  try {
    if (entry->menu->on_activate_) entry->menu->on_activate_(entry->id);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tesk] platform: tray menu event not handled: %s\n", e.what());
    std::fflush(stderr);
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
