#include "notifications.hpp"

namespace wv2 {

// ICoreWebView2Notification::add_CloseRequested: "raised when the notification is closed by
// the web code, such as through notification.close()".
void Notification::close_from_page() {
  log_line("Notification.CloseRequested " + std::to_string(id_));
  close_requested_.raise(static_cast<ICoreWebView2Notification*>(this), static_cast<IUnknown*>(nullptr));
}

// ICoreWebView2Notification::ReportShown: "Returns HRESULT_FROM_WIN32(ERROR_INVALID_STATE) if
// Handled is FALSE"; ReportClicked and ReportClosed also "if ... ReportShown has not been run".
HRESULT Notification::ReportShown() {
  const HRESULT result = report("ReportShown", handled_);
  if (SUCCEEDED(result)) shown_ = true;
  return result;
}
HRESULT Notification::ReportClicked() { return report("ReportClicked", handled_ && shown_); }
HRESULT Notification::ReportClosed() { return report("ReportClosed", handled_ && shown_); }

HRESULT Notification::report(const char* what, bool allowed) {
  log_line(std::string("Notification.") + what + " " + std::to_string(id_) + (allowed ? "" : " invalid-state"));
  return allowed ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// ICoreWebView2NotificationReceivedEventArgs::put_Handled: "you cannot un-handle this event
// once you have set Handled to be TRUE".
HRESULT NotificationReceivedArgs::put_Handled(BOOL value) {
  if (handled_ && value == FALSE) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  handled_ = value != FALSE;
  if (handled_) notification_->handle();
  return S_OK;
}

}  // namespace wv2
