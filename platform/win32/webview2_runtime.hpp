#pragma once

#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

// Checks that a WebView2 runtime is installed for this user. When none is, shows the task
// dialog that tells the user how to get it, waits until it is closed and returns the error.
Status require_webview2_runtime();

}  // namespace tesk::platform::win32
