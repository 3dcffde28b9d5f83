#include "navigation/browser_handoff.hpp"

#include <string>

#include "shell/diagnostics.hpp"
#include "tesk/platform/diagnostics.hpp"

namespace tesk {
namespace {

void report_failure(std::string_view url, std::string_view error) {
  write_diagnostic("could not open " + platform::url_in_line(url) + " in the system browser: " + std::string(error));
}

}  // namespace

void open_in_system_browser(platform::AppHandle app, std::string_view url) {
  platform::BrowserOpener* opener = app->browser_opener();
  if (opener == nullptr) return report_failure(url, "the browser opener is not registered");
  // The system may answer after the hook has returned: the window does not wait for it.
  opener->open_url(std::string(url), [url = std::string(url)](const platform::Error& error) {
    report_failure(url, error.message);
  });
}

}  // namespace tesk
