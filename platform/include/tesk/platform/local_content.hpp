#pragma once

#include <string>
#include <string_view>

#include "tesk/platform/config.hpp"
#include "tesk/url/url.hpp"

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

// The shell's own pages: exactly the local-content origin (its scheme and host, no port, no
// credentials). The one test of what the platform serves, for every caller.
bool is_local_content(const url::Url& target);

// The index of the local-content origin, where the offline page is served.
url::Url local_content_index();

// The answer to a request for an embedded page, whatever carries it to the engine.
struct LocalContentReply {
  int status = 404;  // 200, 404 (no such page) or 500 (the embedded bytes are corrupt)
  std::string content_type;
  std::string body;
};

// Serves a path of the local-content origin from the embedded pages: a folder ("/" or a path
// ending in "/") stands for its "index.html"; any other unknown path is a plain 404.
LocalContentReply serve_local_content(const AssetTable& assets, std::string_view path);

}  // namespace tesk::platform
