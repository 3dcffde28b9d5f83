#pragma once

// This installation's place in a staged rollout: a number from 0 to 99 drawn once at random
// and kept in the configuration folder, so that a manifest offered to a share of
// installations reaches the same ones at every check.

#include <filesystem>
#include <functional>
#include <string_view>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

// The file's name in the application's configuration folder.
inline constexpr std::string_view ROLLOUT_BUCKET_FILE = "update-bucket";

// The bucket kept in `file`. A missing, unreadable or malformed file gets a new bucket from
// `draw` (a uniform random 0 to 99 when empty), written atomically. An error only when the
// new bucket cannot be kept: a bucket that is not kept would be drawn again at every check.
Result<int> rollout_bucket(const std::filesystem::path& file, const std::function<int()>& draw = {});

}  // namespace tesk::platform
