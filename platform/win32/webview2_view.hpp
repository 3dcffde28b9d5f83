#pragma once

#include "content_view.hpp"

namespace tesk::platform::win32 {

// The web view of the program: a WebView2 controller filling the window. Fails (after the
// missing-runtime dialog) when no WebView2 runtime is installed.
Result<std::unique_ptr<ContentView>> create_webview2_view(const ViewContext& context);

}  // namespace tesk::platform::win32
