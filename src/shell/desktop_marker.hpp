#pragma once

#include <string_view>

namespace tesk {

// Tells every top-level page that it runs inside the desktop shell: a global flag at once,
// and an attribute on the root element as soon as one exists.
inline constexpr std::string_view DESKTOP_MARKER_SCRIPT =
    "window.__TESK_DESKTOP__ = true;(function(){function mark(){try{document.documentElement."
    "setAttribute('data-tesk-desktop','');}catch(e){}}mark();document.addEventListener("
    "'readystatechange',mark);})();";

}  // namespace tesk
