#pragma once

#include <string_view>

namespace tesk {

// The web service the shell wraps. These are build settings: the product build and the
// end-to-end build link different definitions of them (see service.cpp).
extern const std::string_view SERVICE_HOST;
extern const std::string_view SERVICE_APEX_HOST;
extern const std::string_view SERVICE_ORIGIN;

}  // namespace tesk
