#include "browser_opener.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "unicode.hpp"
#include "win32_window.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr int OPEN_BUTTON = 100;

// The window the question belongs to: this thread's main window, which owns it (modal).
HWND question_owner() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) noexcept -> BOOL {
        wchar_t name[32] = {};
        if (GetClassNameW(window, name, 32) == 0 || lstrcmpW(name, Win32Window::WINDOW_CLASS) != 0 || !IsWindowVisible(window))
          return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::optional<std::string> association(ASSOCSTR what, const std::wstring& scheme) {
  wchar_t text[1024] = {};
  DWORD size = ARRAYSIZE(text);
  if (FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, what, scheme.c_str(), nullptr, text, &size)) || text[0] == L'\0')
    return std::nullopt;
  return narrow(text);
}

}  // namespace

void ShellSystemOpener::open(std::string url, BrowserOpener::Failed failed) {
  later_([url = std::move(url), failed = std::move(failed)] {
    const std::wstring target = widen(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No verb: the scheme's default action. No window of ours is the owner, so no error box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr;
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return;
    const DWORD error = GetLastError();
    if (failed) failed(Error{system_message(error)});
  });
}

std::optional<std::string> ShellSystemOpener::program_for(std::string_view scheme) {
  const std::wstring name = widen(std::string(scheme));
  // A scheme with no command to run has no program, whatever name its key carries.
  if (!association(ASSOCSTR_COMMAND, name)) return std::nullopt;
  if (auto shown = association(ASSOCSTR_FRIENDLYAPPNAME, name)) return shown;
  return association(ASSOCSTR_EXECUTABLE, name);
}

void ShellSystemOpener::ask(const OpenQuestion& question, std::function<void(bool open)> answer) {
  later_([question, answer = std::move(answer)] {
    const std::wstring title = widen(question.title), text = widen(question.text);
    const std::wstring open = L"&" + widen(question.open_label), cancel = widen(question.cancel_label);
    const TASKDIALOG_BUTTON buttons[] = {{OPEN_BUTTON, open.c_str()}, {IDCANCEL, cancel.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = question_owner();
    // Escape and the close button answer IDCANCEL, as the default button does: another program
    // starts only on a deliberate choice.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszMainInstruction = title.c_str();
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = IDCANCEL;
    int button = 0;
    const HRESULT shown = TaskDialogIndirect(&config, &button, nullptr, nullptr);
    answer(SUCCEEDED(shown) && button == OPEN_BUTTON);
  });
}

}  // namespace tesk::platform::win32
