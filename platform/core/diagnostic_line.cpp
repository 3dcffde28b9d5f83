#include "core/diagnostic_line.hpp"

#include <cstdio>

namespace tesk::platform {

void write_line(std::string_view line) noexcept {
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (!line.ends_with('\n')) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tesk::platform
