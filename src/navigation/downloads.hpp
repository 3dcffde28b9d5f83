#pragma once

#include "tesk/platform/application.hpp"

namespace tesk {

// A page started a download. Only the user's own gesture in the top document of an in-app
// page saves a file; frames, scripts without a gesture and other sites' pages save nothing.
platform::DownloadResponse handle_download(const platform::DownloadRequest& request);

}  // namespace tesk
