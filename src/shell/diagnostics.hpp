#pragma once

#include <string_view>

namespace tesk {

// Writes "[tesk] {text}\n" as one write to standard error (and on Windows to the log file and
// the debugger). A process started without a standard error stream just loses the line
// there; a failed write never stops the shell.
void write_diagnostic(std::string_view text) noexcept;

// Writes "{message}: {description}\n" where the diagnostic lines go: the report of a fatal
// start-up failure.
void write_failure_report(std::string_view message, std::string_view description) noexcept;

// The report of a failure to start, before its description.
inline constexpr std::string_view START_FAILURE_MESSAGE = "failed to start the Tesk desktop shell";

// The exit status of every fatal start-up failure.
inline constexpr int STARTUP_FAILURE_STATUS = 101;

}  // namespace tesk
