#include "navigation/browser_handoff.hpp"

#include <string>

#include "shell/diagnostics.hpp"

namespace tesk {

void open_in_system_browser(platform::AppHandle app, std::string_view url) {
  platform::BrowserOpener* opener = app->browser_opener();
  if (opener == nullptr) {
    write_diagnostic("could not open " + std::string(url) +
                     " in the system browser: the browser opener is not registered");
    return;
  }
  const auto opened = opener->open_url(std::string(url));
  if (!opened)
    write_diagnostic("could not open " + std::string(url) +
                     " in the system browser: " + opened.error().message);
}

}  // namespace tesk
