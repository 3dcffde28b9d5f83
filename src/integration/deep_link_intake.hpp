#pragma once

#include <string>
#include <vector>

#include "tesk/platform/application.hpp"
#include "tesk/url/url.hpp"

namespace tesk {

// Routes the deep link the shell was started with, once the main window exists.
void route_startup_deep_link(platform::AppHandle app);

// The open-URL event handler: routes each link of the event, in order.
void route_deep_link_event(platform::AppHandle app, const std::vector<url::Url>& urls);

// Subscribes the handler of deep links that arrive while the shell runs.
void subscribe_deep_link_listener(platform::AppHandle app);

// A second copy of the shell was launched: bring this one's window to the front.
void on_second_launch(platform::AppHandle app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace tesk
