#pragma once

#include <string_view>

namespace tesk::platform {

// Where the platform serves the shell's embedded pages: LOCAL_CONTENT_SCHEME://LOCAL_CONTENT_HOST/
// on WebKitGTK; a Windows backend would use http(s)://LOCAL_CONTENT_HOST/ instead.
inline constexpr std::string_view LOCAL_CONTENT_SCHEME = "tesk-local";
inline constexpr std::string_view LOCAL_CONTENT_HOST = "tesk.localhost";

}  // namespace tesk::platform
