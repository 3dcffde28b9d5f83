#include "permissions.hpp"

#include "event_args.hpp"

namespace wv2 {

HRESULT PermissionRequestedArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  state_ = state;
  return S_OK;
}

HRESULT PermissionRequestedArgs::put_Handled(BOOL value) {
  handled_ = value != FALSE;
  return S_OK;
}

// ICoreWebView2Frame2::add_WebMessageReceived: raised on the frame whose document ran
// window.chrome.webview.postMessage, to whoever subscribed; Source is that document's URI.
void Frame::post_message(const std::wstring& json) {
  log_line("FrameWebMessageReceived " + narrow(name_.c_str()) + " " + narrow(json.c_str()));
  auto args = make_com(new WebMessageReceivedArgs(uri_, json));
  web_message_received_.raise(static_cast<ICoreWebView2Frame*>(this), args.get());
}

HRESULT PermissionRequestedArgs::put_SavesInProfile(BOOL value) {
  saves_ = value != FALSE;
  return S_OK;
}

}  // namespace wv2
