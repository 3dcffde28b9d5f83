#include "navigation/interception.hpp"

#include "navigation/browser_handoff.hpp"
#include "navigation/page_classification.hpp"
#include "config/shell_config.hpp"

namespace tesk {

bool handle_navigation(platform::AppHandle app, const url::Url& target) {
  if (is_in_app_url(target)) return true;
  open_in_system_browser(app, target.href());
  return false;
}

platform::NewWindowResponse handle_new_window(platform::AppHandle app, url::Url target,
                                              platform::WindowFeatures /*features*/) {
  if (is_in_app_url(target)) {
    // Only a page with a host, the service's or the shell's own, may replace the main window's.
    // Hostless URLs (about:, data:, blob:, javascript:) asked for by any embedded frame would
    // show that frame's content, or run its script, as the service's page, or blank the page.
    if (!target.hostname().empty()) {
      if (auto window = app->get_window(MAIN_WINDOW_LABEL)) (void)window->load_url(target);
    }
  } else {
    open_in_system_browser(app, target.href());
  }
  return platform::NewWindowResponse::deny;
}

}  // namespace tesk
