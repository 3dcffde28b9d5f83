#pragma once

#include "tesk/platform/application.hpp"

namespace tesk {

// The one-time setup step: opens the main window, hooks navigation, routes the start-up
// deep link and starts listening for later ones, and builds the tray icon.
platform::Status setup_shell(platform::AppHandle app);

}  // namespace tesk
