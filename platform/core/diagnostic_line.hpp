#pragma once

#include <string_view>

namespace tesk::platform {

// Writes one line of the platform's own where every diagnostic line goes
// (tesk/platform/diagnostics.hpp). Never throws.
void write_line(std::string_view line) noexcept;

}  // namespace tesk::platform
