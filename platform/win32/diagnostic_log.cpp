#include "diagnostic_log.hpp"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/log_file.hpp"
#include "core/standard_error.hpp"
#include "tesk/platform/diagnostics.hpp"

namespace tesk::platform {
namespace {

std::mutex log_mutex;
std::filesystem::path log_folder;  // empty: no log file

std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

}  // namespace

// A GUI program's standard error goes nowhere unless its starter redirected it, so each line
// also goes to the debugger (DebugView, a debugger attached) and to the log file.
void write_diagnostic_text(std::string_view text) noexcept {
  write_standard_error(text);
  try {
    OutputDebugStringW(utf16(text).c_str());
    const std::lock_guard lock(log_mutex);
    if (!log_folder.empty()) (void)append_to_log(log_folder, stamped_log_line(text, std::chrono::system_clock::now()));
  } catch (...) {
  }
}

namespace win32 {

void keep_diagnostic_log(std::string_view identifier) noexcept {
  try {
    PWSTR local = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local != nullptr)
      folder = std::filesystem::path(local) / utf16(identifier) / L"logs";
    if (local != nullptr) CoTaskMemFree(local);
    const std::lock_guard lock(log_mutex);
    log_folder = std::move(folder);
  } catch (...) {
  }
}

}  // namespace win32
}  // namespace tesk::platform
