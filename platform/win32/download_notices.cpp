/*
 * Tells the user how a download ended, with a balloon, and writes failures to the diagnostic log.
 * notify_when_done attaches a handler to the download; once the state is no longer "in progress",
 * the handler calls done a single time, which picks the notice for a saved file or for one that
 * was not. Clicking the notice of a saved file opens its folder. The balloons are held by plain
 * pointer, so the shared alive flag must turn false before they go away.
 */
#include "download_notices.hpp"

#include <shlobj.h>

#include <string>

#include "com_handler.hpp"
#include "core/diagnostic_line.hpp"
#include "core/download_notices.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// Why a download stopped, as the user is told; nothing for a stop the user or the system's
// shutdown asked for.
const char* interrupt_reason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  // A null result means "say nothing", and done then returns without a balloon or a log line.
  // Reasons that share a cause for the user share one text.
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return nullptr;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED: return "access to the folder was denied";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE: return "the disk is full";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG: return "the file name is too long";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE: return "the file is too large for the disk";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return "the file failed the system's security check";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY: return "a system policy blocks the file";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return "the file could not be written";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return "the file arrived incomplete";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT: return "the network timed out";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED: return "the network was disconnected";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
      return "the network failed";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return "the server refused the download";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM: return "the server's certificate is not valid";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED: return "the web view's download process ended";
    // Also the answer for a reason not listed above, including NONE when the reason could not be
    // read.
    default: return "the server failed to send the file";
  }
}

// The shell opens the folder with the file selected; the path travels as an item, never
// through a command line.
void show_in_folder(const std::wstring& path) {
  // Gives null when the path cannot be resolved, for instance because the file was moved or
  // deleted before the click; that is then logged as a failure.
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
  // With a count of zero, the item is itself what gets selected, and the shell opens the folder
  // that holds it.
  const HRESULT shown = item != nullptr ? SHOpenFolderAndSelectItems(item, 0, nullptr, 0) : E_INVALIDARG;
  if (item != nullptr) ILFree(item);
  if (FAILED(shown))
    write_line("[tesk] could not show " + narrow(path) + " in its folder: " +
               system_message(static_cast<unsigned long>(shown)));
}

void done(ICoreWebView2DownloadOperation* operation, COREWEBVIEW2_DOWNLOAD_STATE state, Balloons& balloons) {
  LPWSTR raw = nullptr;
  std::wstring path;
  // Copied before the engine's string is freed. If the path cannot be read it stays empty, and so
  // does the name.
  if (SUCCEEDED(operation->get_ResultFilePath(&raw)) && raw != nullptr) path = raw;
  if (raw != nullptr) CoTaskMemFree(raw);
  // Splits at the last separator of either kind: D:\saves\a.pdf gives the name a.pdf and the
  // folder D:\saves. Without a separator the whole path is the name and the folder is empty.
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::string name = narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    const DownloadNotice notice = saved_notice(name, narrow(slash == std::wstring::npos ? L"" : path.substr(0, slash)));
    // The click can come long after this function returns, so the action keeps its own copy of the
    // path.
    balloons.show_balloon({notice.title, notice.body}, [path] { show_in_folder(path); }, {});
    return;
  }
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  operation->get_InterruptReason(&reason);
  const char* why = interrupt_reason(reason);
  if (why == nullptr) return;
  // The log line needs something to call the file, so an empty name becomes "a download".
  write_line("[tesk] could not save " + (name.empty() ? std::string("a download") : name) + ": " + why);
  const DownloadNotice notice = not_saved_notice(name, why);
  // There is no file to show, so a click on this notice has no action.
  balloons.show_balloon({notice.title, notice.body}, {}, {});
}

}  // namespace

// Has to be called while the download is still running: the present state is not looked at here,
// only later changes. Without an operation or balloons it does nothing.
void notify_when_done(ICoreWebView2DownloadOperation* operation, Balloons* balloons, std::shared_ptr<bool> alive) {
  if (operation == nullptr || balloons == nullptr) return;
  // Lives in the handler, shared by its calls, and is set before done runs, so later state changes
  // add no second notice even if done throws.
  auto told = std::make_shared<bool>(false);
  auto handler = ComPtr<ICoreWebView2StateChangedEventHandler>::adopt(
      ComHandler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>::make(
          IID_ICoreWebView2StateChangedEventHandler,
          [balloons, alive, told](ICoreWebView2DownloadOperation* sender, IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            // The alive flag comes first, because the balloons may be gone once it is false. A
            // state that cannot be read counts as still in progress, leaving the notice to a later
            // event.
            if (!*alive || *told || sender == nullptr || FAILED(sender->get_State(&state)) ||
                state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
              return S_OK;
            *told = true;
            // A failed notice is dropped, since an exception must not travel back through the COM
            // callback.
            try {
              done(sender, state, *balloons);
            } catch (...) {
            }
            return S_OK;
          }));
  EventRegistrationToken token{};
  operation->add_StateChanged(handler.get(), &token);
}

}  // namespace tesk::platform::win32
