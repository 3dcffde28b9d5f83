#pragma once

#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// Every part of the shell finds the main window by this label, each time it needs it.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Tells every top-level page that it runs inside the desktop shell: a global flag at once,
// and an attribute on the root element as soon as one exists.
inline constexpr std::string_view DESKTOP_MARKER_SCRIPT =
    "window.__TESK_DESKTOP__ = true;(function(){function mark(){try{document.documentElement."
    "setAttribute('data-tesk-desktop','');}catch(e){}}mark();document.addEventListener("
    "'readystatechange',mark);})();";

// The one-time setup step: opens the main window, hooks navigation, routes the start-up
// deep link and starts listening for later ones, and builds the tray icon.
platform::Status setup_shell(platform::AppHandle app);

}  // namespace tesk
