/*
 * Decides which bridge commands local pages may call, and from which window. The builder turns the
 * flat command list into one grant per key, each limited to local content and to the main window's
 * label, then adds the URL patterns for the opener. Since every command gets the same limits, a
 * command that needs others cannot simply join the list.
 */
#include "config/page_access_policy.hpp"

#include "config/shell_config.hpp"

namespace tesk {

// The size is written here and in the header, and both must change with the list. Too many entries
// fail to compile, but too few leave empty strings at the end, which the loop below would grant as
// an empty key.
const std::array<std::string_view, 94> GRANTED_PAGE_COMMANDS = {
    // application information
    "app:version", "app:name", "app:identifier", "app:platform-version", "app:bundle-type",
    "app:supports-multiple-windows", "app:register-listener", "app:remove-listener",
    // events
    "event:listen", "event:unlisten", "event:emit", "event:emit-to",
    // images
    "image:from-rgba", "image:from-bytes", "image:from-path", "image:rgba", "image:size",
    // menus
    "menu:new", "menu:create-default", "menu:append", "menu:prepend", "menu:insert",
    "menu:remove", "menu:remove-at", "menu:items", "menu:get", "menu:text", "menu:set-text",
    "menu:is-enabled", "menu:set-enabled", "menu:is-checked", "menu:set-checked",
    "menu:set-icon", "menu:set-accelerator", "menu:popup", "menu:set-as-app-menu",
    "menu:set-as-window-menu", "menu:set-as-help-menu", "menu:set-as-windows-menu",
    // paths
    "path:resolve-directory", "path:resolve", "path:join", "path:normalize", "path:dirname",
    "path:basename", "path:extname", "path:is-absolute",
    // resources
    "resources:close",
    // tray
    "tray:new", "tray:get-by-id", "tray:remove-by-id", "tray:set-icon", "tray:set-menu",
    "tray:set-tooltip", "tray:set-title", "tray:set-visible", "tray:set-temp-dir-path",
    "tray:set-icon-as-template", "tray:set-menu-as-template", "tray:set-show-menu-on-left-click",
    // web views
    "webview:get-all", "webview:position", "webview:size", "webview:toggle-devtools",
    // windows (read-only queries, plus the title bar's maximize toggle)
    "window:get-all", "window:inner-position", "window:outer-position", "window:inner-size",
    "window:outer-size", "window:scale-factor", "window:current-monitor",
    "window:primary-monitor", "window:available-monitors", "window:monitor-from-point",
    "window:cursor-position", "window:is-fullscreen", "window:is-minimized",
    "window:is-maximized", "window:is-focused", "window:is-decorated", "window:is-resizable",
    "window:is-maximizable", "window:is-minimizable", "window:is-closable", "window:is-visible",
    "window:is-enabled", "window:is-always-on-top", "window:title", "window:theme",
    "window:activity-name", "window:scene-identifier", "window:toggle-maximize",
    // browser opener
    "opener:open-url", "opener:reveal-item-in-dir",
};

platform::Result<PageAccessPolicy> build_page_access_policy() {
  // The label is compiled as a pattern, so a label the matcher rejects fails the whole
  // configuration instead of yielding a policy without a window limit.
  auto main_only = platform::Glob::compile(MAIN_WINDOW_LABEL);
  if (!main_only) return std::unexpected(main_only.error());

  PageAccessPolicy policy;
  for (std::string_view key : GRANTED_PAGE_COMMANDS) {
    CommandGrant grant;
    grant.local_only = true;
    grant.windows.push_back(*main_only);
    // Indexing creates the key's list on first use; a command listed twice would get a second,
    // identical grant.
    policy.grants[std::string(key)].push_back(std::move(grant));
  }
  // The key is the part before the colon in the opener commands. The patterns cover mail, phone
  // and web links; a file: URL matches none of them.
  policy.facility_scopes["opener"] = UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return policy;
}

}  // namespace tesk
