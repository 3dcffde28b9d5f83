#pragma once

#include "tesk/platform/application.hpp"

namespace tesk {

// Before every top-level navigation of the main window: in-app pages proceed; anything
// else goes to the system browser and the window keeps its page.
bool handle_navigation(platform::AppHandle app, const url::Url& target);

// A page asked for a new window. None is ever opened: in-app pages with a host load in the
// main window, hostless ones (about:, data:, blob:, javascript:) are refused, anything else
// goes to the system browser.
platform::NewWindowResponse handle_new_window(platform::AppHandle app, url::Url target,
                                              platform::WindowFeatures features);

}  // namespace tesk
