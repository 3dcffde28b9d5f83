/*
 * Turns one link into at most one page load in the main window, and only after the computed
 * destination has passed is_trusted_url.
 */
#include "integration/deep_link_routing.hpp"

#include <string>

#include "config/service.hpp"
#include "integration/deep_link_destination.hpp"
#include "navigation/page_classification.hpp"
#include "shell/diagnostics.hpp"
#include "config/shell_config.hpp"
#include "shell/presentation.hpp"
#include "tesk/platform/diagnostics.hpp"

namespace tesk {

void route_deep_link(platform::AppHandle app, std::string_view link) {
  auto window = app->get_window(MAIN_WINDOW_LABEL);
  if (!window) return;

  const auto origin = url::Url::parse(SERVICE_ORIGIN);
  // A service origin that does not parse leaves no destination, so the link ends in the same
  // diagnostic as an unusable one.
  const auto destination = origin ? deep_link_destination(link, *origin) : std::nullopt;
  if (destination && is_trusted_url(*destination)) {
    // The load passes the window's navigation policy like any other navigation.
    (void)window->load_url(*destination);
  } else {
    write_diagnostic("ignoring deep link with no usable destination: " + platform::url_in_line(link));
  }
  show_main_window(app);
}

}  // namespace tesk
