#pragma once

#include <chrono>
#include <string_view>

namespace tesk {

// The web service the shell wraps. These are build settings: the product build and the
// end-to-end build link different definitions of them (see service.cpp).
extern const std::string_view SERVICE_HOST;
extern const std::string_view SERVICE_APEX_HOST;
extern const std::string_view SERVICE_ORIGIN;
// How long after "Wait" the user is asked again about a page that stopped answering: shorter
// in the end-to-end build alone, so that a test sees the second question.
extern const std::chrono::milliseconds UNRESPONSIVE_PAGE_ASK_AGAIN;
// How long a page of the service may take to answer before the window stops waiting.
extern const std::chrono::milliseconds CONNECTING_LIMIT;

}  // namespace tesk
