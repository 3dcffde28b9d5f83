#include "core/diagnostic_line.hpp"

#include <string>

#include "tesk/platform/diagnostics.hpp"

namespace tesk::platform {

void write_line(std::string_view line) noexcept {
  if (line.ends_with('\n')) return write_diagnostic_text(line);
  try {
    write_diagnostic_text(std::string(line) + '\n');  // one write, so lines of two threads never mix
  } catch (...) {
  }
}

}  // namespace tesk::platform
