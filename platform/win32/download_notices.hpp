#pragma once

// What the user is told about an accepted download: a balloon "Saved {file name}" with its
// folder, whose click shows the file selected in its folder; or why it could not be saved.

#include <memory>

#include "WebView2.h"
#include "balloons.hpp"

namespace tesk::platform::win32 {

// Watches the download until it completes or is interrupted; nothing runs once `alive` is false.
void notify_when_done(ICoreWebView2DownloadOperation* operation, Balloons* balloons, std::shared_ptr<bool> alive);

}  // namespace tesk::platform::win32
