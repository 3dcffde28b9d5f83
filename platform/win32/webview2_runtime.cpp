/*
 * Asks the WebView2 loader for the version of an installed runtime, of which only the presence
 * counts, and turns a missing one into a modal task dialog, whose link on_dialog_event hands to
 * the shell to open, followed by an error for the caller.
 */
#include "webview2_runtime.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "WebView2.h"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr const wchar_t* DOWNLOAD_URL = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) noexcept {
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  // To a button notification S_OK also means that the dialog may close; S_FALSE would keep it
  // open.
  return S_OK;
}

void show_missing_runtime_dialog() {
  const std::wstring text =
      std::wstring(L"Could not find the WebView2 Runtime. Make sure it is installed, or download and install it "
                   L"from <a href=\"") +
      DOWNLOAD_URL + L"\">" + DOWNLOAD_URL +
      L"</a>.\n\nYou may have it installed on another user account, but it is not available for this one.";
  TASKDIALOGCONFIG dialog{};
  dialog.cbSize = sizeof dialog;
  // Without TDF_ENABLE_HYPERLINKS the anchor would show as plain markup and report no click.
  dialog.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  dialog.dwCommonButtons = TDCBF_OK_BUTTON;
  dialog.pszWindowTitle = L"Error";
  dialog.pszMainIcon = TD_ERROR_ICON;
  dialog.pszContent = text.c_str();
  dialog.pfCallback = on_dialog_event;
  int button = 0;
  TaskDialogIndirect(&dialog, &button, nullptr, nullptr);
}

}  // namespace

Status require_webview2_runtime() {
  LPWSTR version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  const bool found = SUCCEEDED(result) && version != nullptr;
  if (version != nullptr) CoTaskMemFree(version);
  if (found) return {};
  show_missing_runtime_dialog();
  // Only a failed call adds the system's reason; a success that gave no version string yields the
  // bare message.
  return fail("could not find the WebView2 runtime" +
              (FAILED(result) ? ": " + system_message(static_cast<unsigned long>(result)) : std::string()));
}

}  // namespace tesk::platform::win32
