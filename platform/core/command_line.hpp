#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tesk/url/url.hpp"

namespace tesk::platform {

// The deep-link facility's reading of an argument list whose first item is the executable:
// a link is recognised only as the sole argument, and only with a configured scheme.
std::optional<url::Url> deep_link_from_arguments(std::span<const std::string> argv,
                                                 std::span<const std::string> schemes);

}  // namespace tesk::platform
