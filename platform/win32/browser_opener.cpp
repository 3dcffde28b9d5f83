#include "browser_opener.hpp"

#include <windows.h>
#include <shellapi.h>

#include "unicode.hpp"

namespace tesk::platform::win32 {

Status ShellBrowserOpener::open_url(std::string url) {
  const std::wstring target = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No verb: the scheme's default action. No window of ours is the owner, so no error box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return fail(system_message(GetLastError()));
}

}  // namespace tesk::platform::win32
