#pragma once

#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// What the shell's own items do; the view carries them out.
struct ContextMenuActions {
  std::function<void(url::Url link)> open_link;
  std::function<void(const url::Url& image)> save_image;
  std::function<void()> reload;
};

// The engine's context menu gives way to the items the window's hook picks for what was
// clicked, in the top document and in frames alike. `hooks` outlives the web view; nothing
// runs once `alive` is false.
// The script that saves `image` as a download started in the top document, which the view's
// guard has been told is the user's.
std::wstring save_image_script(const url::Url& image);

void offer_context_menu(ICoreWebView2* webview, ICoreWebView2Environment* environment, const WindowBuilder& hooks,
                        ContextMenuActions actions, std::shared_ptr<bool> alive);

}  // namespace tesk::platform::win32
