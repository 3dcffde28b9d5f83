/*
 * Assembles each report in full before one platform write, and swallows exceptions, which would
 * otherwise end the process at noexcept.
 */
#include "shell/diagnostics.hpp"

#include <string>

#include "tesk/platform/diagnostics.hpp"

namespace tesk {

void write_diagnostic(std::string_view text) noexcept {
  try {
    std::string line;
    // Seven characters of prefix plus the newline: 8 beyond the text.
    line.reserve(text.size() + 8);
    line.append("[tesk] ").append(text).push_back('\n');
    platform::write_diagnostic_text(line);
  } catch (...) {
  }
}

void write_failure_report(std::string_view message, std::string_view description) noexcept {
  try {
    std::string line;
    line.append(message).append(": ").append(description).push_back('\n');
    platform::write_diagnostic_text(line);
  } catch (...) {
  }
}

}  // namespace tesk
