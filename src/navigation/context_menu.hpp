#pragma once

#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk {

// The main window's context menu for what a right-click landed on: a link's items, an
// image's, Copy for a selection, the engine's editing items in a field, Reload anywhere on
// a page of the service. Frames get the same rules. Nothing else: no menu when none applies.
std::vector<platform::ContextMenuItem> context_menu_for(const platform::ContextMenuTarget& target);

}  // namespace tesk
