#include "config/service.hpp"

namespace tesk {

constexpr std::string_view SERVICE_HOST = TESK_SERVICE_HOST;
constexpr std::string_view SERVICE_APEX_HOST = TESK_SERVICE_APEX_HOST;
constexpr std::string_view SERVICE_ORIGIN = TESK_SERVICE_ORIGIN;

}  // namespace tesk
