#pragma once

#include "tesk/platform/application.hpp"

namespace tesk {

// Builds the notification-area icon and its menu.
platform::Status build_tray(platform::AppHandle app);

}  // namespace tesk
