#include "integration/tray.hpp"

#include "shell/presentation.hpp"

namespace tesk {

platform::Status build_tray(platform::AppHandle app) {
  std::vector<platform::MenuItem> menu{
      {.id = "show", .text = "Show Tesk", .enabled = true, .accelerator = std::nullopt},
      {.id = "quit", .text = "Quit Tesk", .enabled = true, .accelerator = std::nullopt},
  };
  const auto& icon = app->config().default_window_icon;
  if (!icon) return platform::fail("no default window icon configured");

  platform::TrayIconDefinition tray;
  tray.id = TRAY_ID;
  tray.icon = *icon;
  tray.tooltip = TRAY_TOOLTIP;
  tray.menu = std::move(menu);
  // The menu opens on right click only; a left click on the icon does nothing.
  tray.menu_on_left_click = false;
  tray.on_menu_event = handle_tray_menu_event;
  return app->build_tray(std::move(tray));
}

void handle_tray_menu_event(platform::AppHandle app, const platform::MenuEvent& event) {
  // Exact, case-sensitive comparison: "Show" or "show " is not the show command.
  if (event.id == "show") {
    show_main_window(app);
  } else if (event.id == "quit") {
    app->exit(0);
  }
}

}  // namespace tesk
