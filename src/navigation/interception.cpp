#include "navigation/interception.hpp"

#include "navigation/browser_handoff.hpp"
#include "navigation/page_classification.hpp"
#include "shell/main_window.hpp"

namespace tesk {

bool handle_navigation(platform::AppHandle app, const url::Url& target) {
  if (is_in_app_url(target)) return true;
  open_in_system_browser(app, target.href());
  return false;
}

platform::NewWindowResponse handle_new_window(platform::AppHandle app, url::Url target,
                                              platform::WindowFeatures /*features*/) {
  // A javascript: URL asked for as a new window would run in the main window's page, that
  // is, a script chosen by any embedded frame would run as the service. Refuse it outright.
  if (target.scheme() == "javascript") return platform::NewWindowResponse::deny;
  if (is_in_app_url(target)) {
    if (auto window = app->get_window(MAIN_WINDOW_LABEL)) (void)window->load_url(target);
  } else {
    open_in_system_browser(app, target.href());
  }
  return platform::NewWindowResponse::deny;
}

}  // namespace tesk
