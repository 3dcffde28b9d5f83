/*
 * Turns WebView2 permission requests into allow or deny by asking the window's permission hook
 * while the event is being raised. Registration sets up two routes: a handler on the web view, and
 * a frame-creation handler that gives each new frame a permission handler of its own. Both routes
 * end in the same answering step and differ only in the flag that tells the hook whether the top
 * document asked. The handlers share a reference to the hooks and a liveness flag, which they test
 * before they use the hooks.
 */
#include "page_permissions.hpp"

#include <optional>
#include <string>
#include <utility>

#include "com_handler.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// A kind with no case of its own still reaches the hook, as `other`, so the hook decides on it
// too.
PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::clipboard_read;
    case COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES:
      return PermissionKind::midi;
    default:
      return PermissionKind::other;  // sensors, fonts, autoplay, files, window placement...
  }
}

// Empty when the engine gives no URI or the URI does not parse. The hook is still asked then, so
// it has to cope with a request that names no requester. The engine allocates the string, and the
// caller must free it with CoTaskMemFree.
std::optional<url::Url> requester_of(ICoreWebView2PermissionRequestedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw)) || raw == nullptr) return std::nullopt;
  const std::string uri = narrow(raw);
  CoTaskMemFree(raw);
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Sets the hook's answer on the request; anything that goes wrong denies.
void answer(const WindowBuilder& hooks, ICoreWebView2PermissionRequestedEventArgs* args, bool top_document) {
  bool grant = false;
  try {
    // If the getter fails, this initial value stays and maps to `other`.
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    const PermissionRequest request{permission_kind(kind), requester_of(args), top_document};
    // No deferral is taken, so the hook has to decide before it returns. A missing hook or a
    // response other than `grant` denies: a camera request from a frame arrives as {camera,
    // requester, false} and is allowed only on `grant`.
    grant = hooks.on_permission && hooks.on_permission(request) == PermissionResponse::grant;
  } catch (...) {
    grant = false;
  }
  // The engine would keep the answer in the profile and give it to the origin's later
  // requests without asking: a frame's denial would then stand for the top document too.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
  // A runtime without this interface skips the step, and the state below is set all the same.
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                     reinterpret_cast<void**>(args3.out()))) &&
      args3)
    args3->put_SavesInProfile(FALSE);
  // Denial is set explicitly because the default state would let the engine show its own prompt.
  args->put_State(grant ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void answer_for_frame(ICoreWebView2Frame* frame, const WindowBuilder& hooks, const std::shared_ptr<bool>& alive) {
  ComPtr<ICoreWebView2Frame3> frame3;
  if (frame == nullptr ||
      FAILED(frame->QueryInterface(IID_ICoreWebView2Frame3, reinterpret_cast<void**>(frame3.out()))) || !frame3)
    return;
  auto handler = ComPtr<ICoreWebView2FramePermissionRequestedEventHandler>::adopt(
      ComHandler<ICoreWebView2FramePermissionRequestedEventHandler, ICoreWebView2Frame*,
                 ICoreWebView2PermissionRequestedEventArgs2*>::
          make(IID_ICoreWebView2FramePermissionRequestedEventHandler,
               [&hooks, alive](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) {
                 // Tested before `hooks` is touched: the reference may dangle once the flag is
                 // false.
                 if (!*alive || args == nullptr) return S_OK;
                 answer(hooks, args, false);
                 // Answered here: the web view's event, the top document's, is not raised for it.
                 args->put_Handled(TRUE);
                 return S_OK;
               }));
  EventRegistrationToken token{};
  // The engine raises this event for the frame's descendants as well, so requests from nested
  // frames are also answered here. The token is dropped because the handler is never removed; the
  // flag silences it instead.
  frame3->add_PermissionRequested(handler.get(), &token);
}

}  // namespace

// Frames that exist before this call get no handler of their own, so call it before the first page
// loads. Each handler keeps its own copy of `alive`, so the flag can still be read after the
// caller has let go of it.
void answer_permissions(ICoreWebView2* webview, const WindowBuilder& hooks, std::shared_ptr<bool> alive) {
  auto top = ComPtr<ICoreWebView2PermissionRequestedEventHandler>::adopt(
      ComHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2PermissionRequestedEventArgs*>::make(IID_ICoreWebView2PermissionRequestedEventHandler,
                                                                   [&hooks, alive](
                                                                       ICoreWebView2*,
                                                                       ICoreWebView2PermissionRequestedEventArgs*
                                                                           args) {
                                                                     if (*alive && args != nullptr)
                                                                       answer(hooks, args, true);
                                                                     return S_OK;
                                                                   }));
  EventRegistrationToken token{};
  webview->add_PermissionRequested(top.get(), &token);

  ComPtr<ICoreWebView2_4> webview4;
  // Without this interface the top document's handler stays registered and no frame handlers are
  // added.
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(webview4.out()))) || !webview4)
    return;
  auto frames = ComPtr<ICoreWebView2FrameCreatedEventHandler>::adopt(
      ComHandler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>::make(
          IID_ICoreWebView2FrameCreatedEventHandler,
          [&hooks, alive](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
            ComPtr<ICoreWebView2Frame> frame;
            if (*alive && args != nullptr && SUCCEEDED(args->get_Frame(frame.out())))
              answer_for_frame(frame.get(), hooks, alive);
            return S_OK;
          }));
  webview4->add_FrameCreated(frames.get(), &token);
}

}  // namespace tesk::platform::win32
