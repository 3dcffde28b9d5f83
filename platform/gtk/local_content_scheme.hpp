#pragma once

#include <webkit2/webkit2.h>

#include "tesk/platform/config.hpp"

namespace tesk::platform::gtk {

// Serves the embedded pages under the local-content scheme, decompressing them on request.
// The table must outlive the web context.
void register_local_content_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace tesk::platform::gtk
