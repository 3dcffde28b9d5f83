#pragma once

#include <string>
#include <string_view>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

struct LocalAsset {
  std::string bytes;
  const char* content_type = "application/octet-stream";
};

// The embedded page at a local-content URL's path ("/" and folders mean their index.html),
// decompressed. Errors name the key that is missing or corrupt.
Result<LocalAsset> read_local_asset(const AssetTable& assets, std::string_view path);

}  // namespace tesk::platform::win32
