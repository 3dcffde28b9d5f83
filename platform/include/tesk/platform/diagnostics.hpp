#pragma once

#include <string_view>

namespace tesk::platform {

// Where every diagnostic line of the process goes, the shell's and the platform's alike:
// standard error, which exists only when the starter attached or redirected it; on Windows,
// where a GUI program's standard error goes nowhere, also the log file in the user's local
// application data and the debugger's output. `text` is whole lines. A place that cannot be
// written is skipped; never throws.
void write_diagnostic_text(std::string_view text) noexcept;

}  // namespace tesk::platform
