#include "shell/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tesk {
namespace {

void write_stderr(const std::string& line) noexcept {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no stream, or it is closed: drop the line
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_diagnostic(std::string_view text) noexcept {
  try {
    std::string line;
    line.reserve(text.size() + 8);
    line.append("[tesk] ").append(text).push_back('\n');
    write_stderr(line);
  } catch (...) {
  }
}

void write_failure_report(std::string_view message, std::string_view description) noexcept {
  try {
    std::string line;
    line.append(message).append(": ").append(description).push_back('\n');
    write_stderr(line);
  } catch (...) {
  }
}

}  // namespace tesk
