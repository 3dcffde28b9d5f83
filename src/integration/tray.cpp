#include "integration/tray.hpp"

namespace tesk {

// The tray icon is not built yet; setup goes on without it.
platform::Status build_tray(platform::AppHandle /*app*/) { return {}; }

}  // namespace tesk
