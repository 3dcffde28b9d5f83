#include "core/standard_error.hpp"
#include "tesk/platform/diagnostics.hpp"

namespace tesk::platform {

// On Linux the lines reach the journal or the terminal through standard error alone.
void write_diagnostic_text(std::string_view text) noexcept { write_standard_error(text); }

}  // namespace tesk::platform
