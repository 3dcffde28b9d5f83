#pragma once

// The test's script for the engine, one command a line in the file TESK_WV2_COMMANDS names:
//   navigate-user URL | navigate URL      a navigation the page starts, with or without a gesture
//   fail URL network|dns|timeout|aborted|cert…  loads of URL fail so until "succeed URL"
//   succeed URL
//   respond URL STATUS                    the server answers URL with this HTTP status and a page
//   redirect FROM TO                      the next load of FROM is redirected to TO
//   serve-file URL [download-first]       loads of URL are downloads: NavigationCompleted aborted,
//                                         then DownloadStarting (or the download first)
//   process-failed render-exited|render-unresponsive|browser-exited|gpu-exited
//   new-window URL [script]               a page asks for a new window (with a gesture unless "script")
//   new-window-frame FRAME URL            an iframe showing FRAME asks for one, with a gesture
//   network-change                        the system reports the network interfaces changed
//   download URL
//   download-done                         the last download saved completes
//   download-interrupted no-space|network|user-canceled
//                                         it stops for that reason
//   message-top JSON                      the top document posts this value (chrome.webview.postMessage)
//   message-frame NAME JSON               the frame NAME posts it
//   navigate-frame-user URL | navigate-frame URL   a frame navigates, with or without a gesture
//   drop-file URL [page]                  a file is dropped on the view ("page": a drop zone takes it)
//   frame NAME [URL]                      the top document gets an iframe showing URL
//   notification TITLE[|BODY[|TAG]]       the top document runs new Notification(...)
//   notification-frame NAME TITLE[|BODY[|TAG]]   the frame NAME does
//   notification-close ID                 the top document closes its notification ID
//   notification-permission [NAME]        logs what Notification.permission reads there
//   permission KIND URL [FRAME]           the top document (or the frame) at URL asks for
//                                         notifications|geolocation|camera|microphone|clipboard-read
//   context-menu page | [link=URL] [image=URL] [selection] [editable] [frame]
//                                         a right-click on what is named
//   context-menu-select ITEM              picks an item of the menu showing, as logged
//   key F5|F12|R|P|Q|LEFT|RIGHT|PLUS [ctrl] [alt] [shift] [repeat]
//                                         a key pressed while the web view has the focus
//   mark TEXT                             nothing: a barrier, logged once all before it ran
// Each is logged as "command LINE" before it runs.

#include "com.hpp"
#include "webview.hpp"

namespace wv2 {

void serve_commands(ComPtr<WebView> webview);

}  // namespace wv2
