#pragma once

#include <optional>
#include <string_view>

#include "tesk/url/url.hpp"

namespace tesk {

// Where a `tesk` link leads on the service, or nothing when the link names no usable page.
// Two forms are understood:
//   tesk://open?path=/watchlist               -> {origin}/watchlist
//   tesk://auth-callback?code=…&error=…       -> {origin}/auth/callback?{the qualifying pairs}
// Pure: no platform, no state. The caller still checks the result with is_trusted_url.
std::optional<url::Url> deep_link_destination(std::string_view link, const url::Url& service_origin);

}  // namespace tesk
