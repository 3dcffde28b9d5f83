#pragma once

#include <string>
#include <string_view>

#include "tesk/platform/config.hpp"

namespace tesk::platform {

// Where the platform serves the shell's embedded pages: LOCAL_CONTENT_SCHEME://LOCAL_CONTENT_HOST/
// on WebKitGTK; a Windows backend would use http(s)://LOCAL_CONTENT_HOST/ instead.
inline constexpr std::string_view LOCAL_CONTENT_SCHEME = "tesk-local";
inline constexpr std::string_view LOCAL_CONTENT_HOST = "tesk.localhost";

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
