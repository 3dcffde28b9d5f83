#pragma once

// The test's script for the engine, one command a line in the file TESK_WV2_COMMANDS names:
//   navigate-user URL | navigate URL      a navigation the page starts, with or without a gesture
//   fail URL network|dns|timeout|cert     loads of URL fail so until "succeed URL"
//   succeed URL
//   redirect FROM TO                      the next load of FROM is redirected to TO
//   process-failed render-exited|render-unresponsive|browser-exited|gpu-exited
//   new-window URL [script]               a page asks for a new window (with a gesture unless "script")
//   download URL
//   message-top JSON                      the top document posts this value (chrome.webview.postMessage)
//   message-frame JSON                    a frame posts it
//   navigate-frame-user URL | navigate-frame URL   a frame navigates, with or without a gesture
//   drop-file URL [page]                  a file is dropped on the view ("page": a drop zone takes it)
//   mark TEXT                             nothing: a barrier, logged once all before it ran
// Each is logged as "command LINE" before it runs.

#include "com.hpp"
#include "webview.hpp"

namespace wv2 {

void serve_commands(ComPtr<WebView> webview);

}  // namespace wv2
