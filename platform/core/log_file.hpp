#pragma once

// The diagnostic log a GUI program keeps where someone can find its lines: one file appended
// line by line, each with its UTC time, held to a size with one previous file kept.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

inline constexpr std::string_view LOG_FILE_NAME = "tesk.log";
inline constexpr std::string_view PREVIOUS_LOG_FILE_NAME = "tesk.old.log";
inline constexpr std::uintmax_t LOG_FILE_CAP = 1024 * 1024;

// "2026-12-17T15:11:28.123Z {line}\n" for each line of the text: the lines as the log keeps them.
std::string stamped_log_line(std::string_view text, std::chrono::system_clock::time_point now);

// Appends a stamped line to {folder}/tesk.log, making the folder when it is missing. A line
// that would take the file past `cap` first moves it to tesk.old.log, replacing the one
// before; a line longer than the cap on its own is cut to it. Never throws.
Status append_to_log(const std::filesystem::path& folder, std::string_view stamped,
                     std::uintmax_t cap = LOG_FILE_CAP) noexcept;

}  // namespace tesk::platform
