/*
 * Carries out the controller's calls by logging them and passing on those that concern the page.
 * Bounds, parent, colour and focus stop at a stored value or a log line; visibility, external drop
 * and accelerator keys reach the WebView. Close gives up the web view, after which the calls that
 * depend on it fail while the plain setters still succeed.
 */
#include "controller.hpp"

#include <string>

namespace wv2 {

HRESULT Controller::put_IsVisible(BOOL visible) {
  // Both sides are reduced to true or false first, since a BOOL is an int: going from 1 to 2 is no
  // change.
  const bool changed = (visible_ != FALSE) != (visible != FALSE);
  visible_ = visible;
  log_line("Controller.put_IsVisible " + std::to_string(visible != FALSE));
  // The page hears only of a real change, while the log line above is written for every call.
  if (changed && webview_) webview_->show_page(visible != FALSE);
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  bounds_ = bounds;
  log_line("Controller.put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  log_line("Controller.MoveFocus " + std::to_string(static_cast<int>(reason)));
  return S_OK;
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  parent_ = parent;
  log_line("Controller.put_ParentWindow");
  return S_OK;
}

// After Close the web view is gone: later calls fail with HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
HRESULT Controller::Close() {
  log_line("Controller.Close");
  // Its events end with it (ICoreWebView2Controller::Close): no more unresponsive reports.
  if (webview_) webview_->end_hang();
  // Comes after end_hang, which needs the pointer. From here on the null pointer is what marks the
  // controller as closed.
  webview_.reset();
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webview) {
  if (!webview_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return give_object(webview_, webview);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  background_ = color;
  log_line("Controller.put_DefaultBackgroundColor " + std::to_string(color.A) + " " + std::to_string(color.R) + " " +
           std::to_string(color.G) + " " + std::to_string(color.B));
  return S_OK;
}

HRESULT Controller::get_AllowExternalDrop(BOOL* allow) {
  if (!webview_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return give_value(webview_->external_drop_allowed() ? TRUE : FALSE, allow);
}

HRESULT Controller::put_AllowExternalDrop(BOOL allow) {
  // Logged before the check, so a call made after Close still leaves its line.
  log_line("Controller.put_AllowExternalDrop " + std::to_string(allow != FALSE));
  if (!webview_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  webview_->allow_external_drop(allow != FALSE);
  return S_OK;
}

HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
  log_line("Controller.add_AcceleratorKeyPressed");
  if (!webview_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The handlers are kept in the web view's list, not here, so a token from this call is valid
  // only for that same list.
  return webview_->accelerator_keys().add(handler, token);
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  if (!webview_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return webview_->accelerator_keys().remove(token);
}

}  // namespace wv2
