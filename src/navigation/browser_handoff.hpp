#pragma once

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// Hands a URL that must not load in the shell to the system's default handler for it.
// A failure is reported on standard error, when it is known; the caller's navigation stays
// cancelled either way.
void open_in_system_browser(platform::AppHandle app, std::string_view url);

}  // namespace tesk
