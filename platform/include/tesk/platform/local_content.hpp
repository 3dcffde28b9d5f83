#pragma once

#include <string_view>

namespace tesk::platform {

// Where the platform serves the shell's embedded pages. Each backend has its own values.
#if defined(_WIN32)
// WebView2 serves them from https://LOCAL_CONTENT_HOST/ (intercepted requests): no scheme of
// the platform's own, so LOCAL_CONTENT_SCHEME is empty and matches no parsed URL.
inline constexpr std::string_view LOCAL_CONTENT_SCHEME = "";
inline constexpr std::string_view LOCAL_CONTENT_HOST = "tesk.localhost";
inline constexpr std::string_view LOCAL_CONTENT_ORIGIN = "https://tesk.localhost";
#else
// WebKitGTK serves them under a custom scheme: LOCAL_CONTENT_SCHEME://LOCAL_CONTENT_HOST/.
inline constexpr std::string_view LOCAL_CONTENT_SCHEME = "tesk-local";
inline constexpr std::string_view LOCAL_CONTENT_HOST = "tesk.localhost";
inline constexpr std::string_view LOCAL_CONTENT_ORIGIN = "tesk-local://tesk.localhost";
#endif

}  // namespace tesk::platform
