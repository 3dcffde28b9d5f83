#pragma once

// Small files the platform keeps between runs, written so that a crash at any moment
// leaves either the old file or the new one, never a part of either.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

// Writes the contents to a temporary file beside the path, flushes it to the disk, then
// renames it over the path. `before_rename` runs between the two (tests inject faults
// there); its error leaves the old file and removes the temporary one.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const std::function<Status()>& before_rename = {});

// The whole file, refused when larger than `limit` bytes.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace tesk::platform
