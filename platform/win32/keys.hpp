#pragma once

#include <functional>
#include <memory>

#include "WebView2.h"
#include "core/key_map.hpp"

namespace tesk::platform::win32 {

// The window's own keys (core/key_map) are taken before the page and the engine see them,
// and `apply` carries out their action; the engine's own browser keys (find, print, zoom,
// the inspector) are switched off. Nothing runs once `alive` is false.
void answer_keys(ICoreWebView2Controller* controller, ICoreWebView2Settings* settings, bool developer_tools,
                 std::function<void(WindowAction)> apply, std::shared_ptr<bool> alive);

}  // namespace tesk::platform::win32
