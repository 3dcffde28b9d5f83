#pragma once

#include "tesk/platform/config.hpp"

namespace tesk {

// The pages of the local-content folder, compressed and compiled in by the build.
AssetTable embedded_assets();

}  // namespace tesk
