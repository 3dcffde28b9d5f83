#pragma once

#include <memory>

#include "WebView2.h"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// Answers the pages' permission requests from the window's hook, at once and with no prompt.
// Each frame's requests are taken by the frame's own event, so the web view's event carries
// the top document's only. `hooks` outlives the web view; nothing runs once `alive` is false.
void answer_permissions(ICoreWebView2* webview, const WindowBuilder& hooks, std::shared_ptr<bool> alive);

}  // namespace tesk::platform::win32
