/*
 * Fills UpdateSettings from the TESK_UPDATE_ macros, which must all be defined when this is
 * compiled.
 */
#include "updates/update_settings.hpp"

namespace tesk::platform::win32 {

UpdateSettings program_update_settings() {
  // The platform and channel are not set here, so they keep the header's defaults.
  return UpdateSettings{
      .check = TESK_UPDATE_CHECK != 0,
      .public_key = TESK_UPDATE_PUBLIC_KEY,
      .service_origin = TESK_UPDATE_SERVICE_ORIGIN,
      .manifest_path = TESK_UPDATE_MANIFEST_PATH,
      .first_check = std::chrono::seconds(TESK_UPDATE_FIRST_CHECK_SECONDS),
      .period = std::chrono::seconds(TESK_UPDATE_PERIOD_SECONDS),
      .wait = std::chrono::seconds(TESK_UPDATE_WAIT_SECONDS),
      .allow_http = TESK_UPDATE_ALLOW_HTTP != 0,
  };
}

}  // namespace tesk::platform::win32
