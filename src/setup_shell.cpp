/*
 * Describes the main window in a builder, has the platform build it, then connects deep links and
 * the tray. A missing window definition or a failed build returns early, before any deep link is
 * routed.
 */
#include "setup_shell.hpp"

#include "config/shell_config.hpp"
#include "integration/deep_link_intake.hpp"
#include "integration/tray.hpp"
#include "navigation/downloads.hpp"
#include "navigation/interception.hpp"
#include "navigation/load_recovery.hpp"
#include "navigation/permissions.hpp"
#include "navigation/context_menu.hpp"
#include "shell/desktop_marker.hpp"

namespace tesk {

platform::Status setup_shell(platform::AppHandle app) {
  const auto& windows = app->config().windows;
  if (windows.empty())
    return platform::fail("no window is configured in the application configuration");

  platform::WindowBuilder builder;
  // The empty check above makes front() valid; further configured windows are not opened here.
  builder.definition = windows.front();
  builder.init_scripts.push_back(
      {std::string(DESKTOP_MARKER_SCRIPT), platform::ScriptFrames::main_frame_only});
  builder.on_navigation = [app](const url::Url& target) { return handle_navigation(app, target); };
  builder.on_new_window = [app](url::Url target, platform::WindowFeatures features) {
    return handle_new_window(app, std::move(target), std::move(features));
  };
  builder.on_download = [](const platform::DownloadRequest& request) { return handle_download(request); };
  builder.on_permission = PermissionHandler{};
  builder.notification_origins = notification_origins();
  builder.on_context_menu = context_menu_for;
  // Must follow the on_navigation assignment, because it routes the hook already in the builder
  // through the recovery.
  attach_load_recovery(app, builder);

  // The platform keeps the window; the shell looks it up by label whenever it needs it.
  if (auto built = app->build_window(std::move(builder)); !built) return std::unexpected(built.error());

  route_startup_deep_link(app);
  subscribe_deep_link_listener(app);
  // A tray failure becomes the status of the whole setup, although the window is already built.
  return build_tray(app);
}

}  // namespace tesk
