#pragma once

#include <string_view>

namespace tesk::platform {

// Writes the text to standard error unbuffered, retrying short writes; with no stream, or a
// closed one, the text is dropped.
void write_standard_error(std::string_view text) noexcept;

}  // namespace tesk::platform
