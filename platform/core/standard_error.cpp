/*
 * Hands the text to the raw write call piece by piece until it is out or an error ends it.
 */
#include "core/standard_error.hpp"

#include <unistd.h>

#include <cerrno>

namespace tesk::platform {

void write_standard_error(std::string_view text) noexcept {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const auto n = ::write(STDERR_FILENO, data, static_cast<unsigned>(left));
    if (n < 0 && errno == EINTR) continue;
    // A zero result ends the loop too, as retrying might never finish.
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace tesk::platform
