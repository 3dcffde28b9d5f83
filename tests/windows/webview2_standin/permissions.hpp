/*
 * Holds the objects a host meets when a page's frame appears, asks for a permission or posts a
 * message. FrameCreatedArgs hands over a Frame, on which the host subscribes; the frame then
 * raises its own PermissionRequested and WebMessageReceived events. A permission request travels
 * as a PermissionRequestedArgs that handlers write their answer into, and whoever raised it reads
 * the answer back from the same object.
 */
#pragma once

// Frames of the top document and the permission requests pages make, with the shell's
// answers recorded as it gives them.

#include <string>

#include "com.hpp"

namespace wv2 {

// One request and its answer. The URI and kind are fixed at construction; State, Handled and
// SavesInProfile are independent of each other, so allowing a request does not also mark it
// handled.
class PermissionRequestedArgs final : public Com<ICoreWebView2PermissionRequestedEventArgs3Stub> {
 public:
  PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
  // These three readers give the raising code the answer without going through the COM getters and
  // their out parameters.
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  bool handled() const { return handled_; }
  bool saves_in_profile() const { return saves_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return give_value(kind_, kind);
  }
  // Requests are presented as made without a user gesture, whatever the page did.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_value(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    return give_value(state_, state);
  }
  // Stores the state as given, with no check of its range; a later handler's value replaces an
  // earlier one's.
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give_value(handled_ ? TRUE : FALSE, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
    return give_value(saves_ ? TRUE : FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override;

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  // Stays DEFAULT when no handler sets a state, which tells an unanswered request from one allowed
  // or denied.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled_ = false;
  bool saves_ = true;  // SavesInProfile defaults to TRUE
};

// A frame with a fixed name and document URI, and one handler list for each of its two events. Its
// subscriptions are separate from those of other frames, so a host has to subscribe on each frame
// it wants to hear.
class Frame final : public Com<ICoreWebView2Frame3Stub> {
 public:
  Frame(std::wstring name, std::wstring uri) : name_(std::move(name)), uri_(std::move(uri)) {}
  const std::wstring& uri() const { return uri_; }
  // Raises the frame's PermissionRequested; the args say what its handlers answered.
  void request_permission(PermissionRequestedArgs* args) { permission_requested_.raise(this, args); }
  // The frame document's chrome.webview.postMessage, raised on this frame's own event.
  void post_message(const std::wstring& json);
  // What its document was last told for notifications; a new frame document starts at DEFAULT.
  COREWEBVIEW2_PERMISSION_STATE notification_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return give_string(name_, name); }
  // A frame reports itself alive for as long as the object exists; there is no destroyed state to
  // track.
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override { return give_value(FALSE, destroyed); }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    // The subscription is logged with the frame's name, so a test can tell which frames the host
    // listens to; removals are not logged.
    log_line("Frame.add_PermissionRequested " + narrow(name_.c_str()));
    return permission_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return permission_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    log_line("Frame.add_WebMessageReceived " + narrow(name_.c_str()));
    return web_message_received_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_received_.remove(token);
  }

 private:
  std::wstring name_;
  // Besides answering uri(), this is the source given to the args of each message the frame posts.
  std::wstring uri_;
  EventList<ICoreWebView2FramePermissionRequestedEventHandler> permission_requested_;
  EventList<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received_;
};

class FrameCreatedArgs final : public Com<ICoreWebView2FrameCreatedEventArgsStub> {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override { return give_object(frame_, frame); }

 private:
  // The same Frame object is handed out on each call, so handlers added through it are the ones
  // its events reach.
  ComPtr<Frame> frame_;
};

}  // namespace wv2
