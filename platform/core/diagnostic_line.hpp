#pragma once

#include <string_view>

namespace tesk::platform {

// Writes one line of the platform's own to standard error, which exists only when the
// starter attached or redirected it; otherwise the line is dropped. Never throws.
void write_line(std::string_view line) noexcept;

}  // namespace tesk::platform
