#pragma once

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// Replays a focus gain of the native window into the page, so its focus and visibility
// listeners run whenever the window comes back to the foreground.
inline constexpr std::string_view FOCUS_REPLAY_SCRIPT =
    "try{window.dispatchEvent(new Event('focus'));document.dispatchEvent(new "
    "Event('visibilitychange'));}catch(e){}";

// Shows, restores and focuses the main window; silent when there is none or a step fails.
void show_main_window(platform::AppHandle app);

// The application-wide window-event handler: replays focus gains into the main window, and
// surfaces it when one of its notifications is clicked.
void handle_window_event(platform::Window& window, const platform::WindowEvent& event);

}  // namespace tesk
