#pragma once

#include <string>
#include <string_view>

namespace tesk::platform {

// Where every diagnostic line of the process goes, the shell's and the platform's alike:
// standard error, which exists only when the starter attached or redirected it; on Windows,
// where a GUI program's standard error goes nowhere, also the log file in the user's local
// application data and the debugger's output. `text` is whole lines. A place that cannot be
// written is skipped; never throws.
void write_diagnostic_text(std::string_view text) noexcept;

// A URL as a diagnostic line shows it: its first 200 bytes, then "…" where it was longer. A
// page can make a URL of any length, and a line is for a person to read.
inline std::string url_in_line(std::string_view url) {
  constexpr std::size_t SHOWN = 200;
  if (url.size() <= SHOWN) return std::string(url);
  std::size_t end = SHOWN;
  // Never half a UTF-8 character: an engine's URI may not be a serialized, ASCII one.
  while (end > 0 && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) --end;
  return std::string(url.substr(0, end)) + "\u2026";
}

}  // namespace tesk::platform
