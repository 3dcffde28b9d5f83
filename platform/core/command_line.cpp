#include "core/command_line.hpp"

#include <algorithm>

namespace tesk::platform {

std::optional<url::Url> deep_link_from_arguments(std::span<const std::string> argv,
                                                 std::span<const std::string> schemes) {
  if (argv.size() != 2) return std::nullopt;
  auto link = url::Url::parse(argv[1]);
  if (!link) return std::nullopt;
  // The parser lower-cases the scheme, so "TESK:" matches "tesk".
  if (std::ranges::find(schemes, link->scheme()) == schemes.end()) return std::nullopt;
  return std::move(*link);
}

}  // namespace tesk::platform
