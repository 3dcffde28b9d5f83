#pragma once

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// How the platform tells this tray icon from any other.
inline constexpr std::string_view TRAY_ID = "tesk-tray";
inline constexpr std::string_view TRAY_TOOLTIP = "Tesk";

// Builds the notification-area icon and its two-item menu; fails when the configuration
// holds no default window icon to show.
platform::Status build_tray(platform::AppHandle app);

// Carries out the menu command named by the event's item identifier: "show" surfaces the
// main window, "quit" ends the program with status 0, anything else does nothing.
void handle_tray_menu_event(platform::AppHandle app, const platform::MenuEvent& event);

}  // namespace tesk
