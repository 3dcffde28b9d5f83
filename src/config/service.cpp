/*
 * Turns build macros into constants that other files link to; the header's extern declarations
 * give them external linkage, which constexpr alone would not.
 */
#include "config/service.hpp"

namespace tesk {

constexpr std::string_view SERVICE_HOST = TESK_SERVICE_HOST;
constexpr std::string_view SERVICE_APEX_HOST = TESK_SERVICE_APEX_HOST;
constexpr std::string_view SERVICE_ORIGIN = TESK_SERVICE_ORIGIN;
constexpr std::chrono::milliseconds UNRESPONSIVE_PAGE_ASK_AGAIN{TESK_UNRESPONSIVE_ASK_AGAIN_MS};
constexpr std::chrono::milliseconds CONNECTING_LIMIT{TESK_CONNECTING_LIMIT_MS};

}  // namespace tesk
