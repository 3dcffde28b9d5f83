/*
 * Records the handlers' answers and works out the values that are not simply stored. Setters
 * reduce a BOOL to a bool, and nearly all log what was given. A download runs through several
 * types: DownloadStartingArgs hands out the operation and, if asked, a Deferral; Complete then
 * runs the action the engine side left there, and DownloadOperation::end settles the state and
 * tells the handlers.
 */
#include "event_args.hpp"

namespace wv2 {
HRESULT NavigationStartingArgs::put_Cancel(BOOL value) {
  cancel_ = value != FALSE;
  // The id is logged so that a cancel can be matched to its navigation.
  log_line("NavigationStarting.put_Cancel " + std::to_string(id_) + " " + std::to_string(value != FALSE));
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) { return give_value(id_, id); }

// ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess: FALSE "for a navigation that ended
// up in an error page (failures due to no network, DNS lookup failure, HTTP server responds
// with 4xx)"; a 5xx answer is no success either.
HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  // Status alone is not enough, as UNKNOWN also covers a navigation with no HTTP answer. With
  // UNKNOWN, 200 and 304 succeed while 404, 503 and 0 do not; any other status fails whatever the
  // code.
  const bool answered = status_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && http_status_ > 0;
  return give_value(answered && http_status_ < 400 ? TRUE : FALSE, value);
}
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  return give_value(status_, value);
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) { return give_value(id_, id); }
HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* value) { return give_value(http_status_, value); }

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) { return give_value(error_page_ ? TRUE : FALSE, value); }
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) { return give_value(id_, id); }

HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) { return give_value(user_ ? TRUE : FALSE, value); }
HRESULT NewWindowRequestedArgs::put_Handled(BOOL value) {
  handled_ = value != FALSE;
  log_line("NewWindowRequested.put_Handled " + std::to_string(value != FALSE));
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_Handled(BOOL* value) { return give_value(handled_ ? TRUE : FALSE, value); }

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  return give_value(kind_, kind);
}

DownloadOperation::DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {
  // The query and fragment go first, so a slash inside them is not taken for part of the path:
  // "/a/file.zip?from=/x" becomes "/a/file.zip", and then "file.zip".
  std::wstring name = uri_.substr(0, uri_.find_first_of(L"?#"));
  // With no slash, npos + 1 wraps to 0 and the whole text is kept. An address ending in a slash
  // leaves an empty name, which becomes "download" below.
  name = name.substr(name.find_last_of(L'/') + 1);
  // The user's download folder: a "Downloads" folder beside the log.
  std::wstring folder = environment(L"TESK_WV2_LOG");
  // Keeps the last backslash of the log's path and replaces what follows. A log path without a
  // backslash gives the relative folder "Downloads".
  folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"Downloads";
  path_ = folder + L"\\" + (name.empty() ? std::wstring(L"download") : name);
}

void DownloadOperation::end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  // Both are stored before the event is raised, so a handler that reads State or InterruptReason
  // sees the final values.
  state_ = state;
  reason_ = reason;
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {  // the file is there, as the engine leaves it
    // The result is not used: the call also reports failure when the folder is already there,
    // which is normal after a first download.
    CreateDirectoryW(path_.substr(0, path_.find_last_of(L'\\')).c_str(), nullptr);
    // CREATE_ALWAYS empties an earlier file of the same name. Nothing is written, so the file is
    // left with zero length.
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  log_line("DownloadStateChanged " + narrow(path_.c_str()) + " state=" + std::to_string(state) +
           " reason=" + std::to_string(reason));
  state_changed_.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
  return give_object(operation_, operation);
}
HRESULT DownloadStartingArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  // Made on the first call and kept, so later calls hand out the same object and a null deferral()
  // means that no handler took one.
  if (!deferral_) deferral_ = make_com(new Deferral);
  log_line("DownloadStarting.GetDeferral");
  return give_object(deferral_, deferral);
}

HRESULT Deferral::Complete() {
  if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Set before the action runs, so a second Complete from inside it is refused.
  completed_ = true;
  log_line("Deferral.Complete");
  // The exchange empties then_ before the call, so the action runs at most once and is destroyed
  // when it returns. With no action set, Complete only marks the deferral.
  if (then_) std::exchange(then_, nullptr)();
  return S_OK;
}

HRESULT DownloadStartingArgs::get_Cancel(BOOL* value) { return give_value(cancel_ ? TRUE : FALSE, value); }
HRESULT DownloadStartingArgs::put_Cancel(BOOL value) {
  cancel_ = value != FALSE;
  log_line("DownloadStarting.put_Cancel " + std::to_string(value != FALSE));
  return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* value) { return give_value(handled_ ? TRUE : FALSE, value); }
HRESULT DownloadStartingArgs::put_Handled(BOOL value) {
  handled_ = value != FALSE;
  log_line("DownloadStarting.put_Handled " + std::to_string(value != FALSE));
  return S_OK;
}

// TryGetWebMessageAsString: the message as a string when a string was posted; E_INVALIDARG
// for any other value (an object, a number...).
HRESULT WebMessageReceivedArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // The length test also keeps a lone quote out, which would match both front and back and make
  // size() - 2 wrap around.
  if (json_.size() < 2 || json_.front() != L'"' || json_.back() != L'"') return E_INVALIDARG;
  // Only the outer quotes are dropped: a 4-character "hi" gives hi, and an empty pair of quotes
  // gives an empty string with S_OK.
  return give_string(json_.substr(1, json_.size() - 2), text);  // the tests post no escapes
}

HRESULT ServerCertificateErrorArgs::put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) {
  action_ = value;
  log_line("ServerCertificateErrorDetected.put_Action " + std::to_string(static_cast<int>(value)));
  return S_OK;
}

HRESULT LaunchingExternalUriSchemeArgs::put_Cancel(BOOL value) {
  cancel_ = value != FALSE;
  log_line("LaunchingExternalUriScheme.put_Cancel " + std::to_string(value != FALSE));
  return S_OK;
}

// The key message's LPARAM: repeat count, scan code, bit 29 with Alt down, bit 30 when it repeats.
HRESULT AcceleratorKeyArgs::get_KeyEventLParam(INT* lparam) {
  // The masks keep each field in its own bits. Repeat count 1, scan code 0x1E and Alt down give
  // 0x1 | 0x1E0000 | 0x20000000 = 0x201E0001.
  const UINT bits = (status_.RepeatCount & 0xFFFF) | ((status_.ScanCode & 0xFF) << 16) |
                    (status_.IsMenuKeyDown ? 1u << 29 : 0u) | (status_.WasKeyDown ? 1u << 30 : 0u);
  return give_value(static_cast<INT>(bits), lparam);
}
HRESULT AcceleratorKeyArgs::put_Handled(BOOL value) {
  // Unlike the other setters here, this one writes no log line.
  handled_ = value != FALSE;
  return S_OK;
}

}  // namespace wv2
