#pragma once

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// Loads a `tesk` link's destination in the main window and brings the window to the front.
// A link with no usable destination gives one diagnostic line and still surfaces the window;
// without a main window nothing happens at all.
void route_deep_link(platform::AppHandle app, std::string_view link);

}  // namespace tesk
