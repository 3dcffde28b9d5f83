#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace tesk::platform::gtk {

// A flat menu exported on the session bus over com.canonical.dbusmenu, for a panel to
// show. The menu is fixed once built. Destroying it takes it off the bus.
class DbusMenu {
 public:
  using ActivateHandler = std::function<void(const std::string& item_id)>;

  // Items are numbered from 1 in list order; the root, 0, holds them.
  static Result<std::unique_ptr<DbusMenu>> create(const char* object_path, const std::vector<MenuItem>& items,
                                                  ActivateHandler on_activate);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  struct Entry {
    DbusMenu* menu;
    std::string id;
  };
  DbusMenu() = default;
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer entry) noexcept;

  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::vector<DbusmenuMenuitem*> items_;
  std::vector<std::unique_ptr<Entry>> entries_;
  ActivateHandler on_activate_;
};

}  // namespace tesk::platform::gtk
