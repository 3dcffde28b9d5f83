#pragma once

// What each context-menu item says and where it sits, the same on every backend.

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk::platform {

constexpr std::string_view context_menu_label(ContextMenuItem item) {
  switch (item) {
    case ContextMenuItem::open_link:
      return "Open Link in Browser";
    case ContextMenuItem::copy_link:
      return "Copy Link Address";
    case ContextMenuItem::copy_image:
      return "Copy Image";
    case ContextMenuItem::save_image:
      return "Save Image As\u2026";
    case ContextMenuItem::copy:
      return "Copy";
    case ContextMenuItem::editing:
      return "";  // the engine's items keep their own names
    case ContextMenuItem::reload:
      return "Reload";
  }
  return "";
}

// Items of one group sit together, groups apart.
constexpr int context_menu_group(ContextMenuItem item) {
  switch (item) {
    case ContextMenuItem::open_link:
    case ContextMenuItem::copy_link:
      return 0;
    case ContextMenuItem::copy_image:
    case ContextMenuItem::save_image:
      return 1;
    case ContextMenuItem::copy:
    case ContextMenuItem::editing:
      return 2;
    case ContextMenuItem::reload:
      return 3;
  }
  return 3;
}

}  // namespace tesk::platform
