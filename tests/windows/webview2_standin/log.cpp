/*
 * Reads the environment variables that steer a test run, appends the log, and converts strings
 * between the UTF-16 of the COM interfaces and the UTF-8 of the log. The log's path and the
 * scripted failure both come through environment(), and unimplemented() reports through
 * log_line().
 */
#include "log.hpp"

#include <objbase.h>

#include <cstdlib>
#include <cstring>

namespace wv2 {

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  // On success the length leaves out the terminator; for a buffer too small it is the size needed,
  // so 519 characters fit and a longer value reads as unset.
  return length > 0 && length < std::size(buffer) ? std::wstring(buffer, length) : std::wstring();
}

HRESULT scripted_failure(std::wstring_view step) {
  const std::wstring setting = environment(L"TESK_WV2_FAIL");
  // The step must match whole: with "controller 0x80070002", step "controller" leaves "
  // 0x80070002" and returns that code, while "controllers" would leave "s" and count as another
  // step.
  if (!setting.starts_with(step)) return S_OK;
  const std::wstring_view rest = std::wstring_view(setting).substr(step.size());
  if (rest.empty()) return E_FAIL;
  if (rest.front() != L' ') return S_OK;
  return static_cast<HRESULT>(std::wcstoul(std::wstring(rest.substr(1)).c_str(), nullptr, 0));
}

void log_line(std::string_view line) noexcept {
  try {
    // Opened by the first call and kept for the life of the process, so the variable must be set
    // before then.
    static const HANDLE file = [] {
      const std::wstring path = environment(L"TESK_WV2_LOG");
      return path.empty() ? INVALID_HANDLE_VALUE
                          : CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text;
    for (const char c : line) text += c == '\n' ? std::string_view("\\n") : std::string_view(&c, 1);  // one line a call
    text += '\n';
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } catch (...) {
  }
}

HRESULT unimplemented(const char* method) noexcept {
  log_line(std::string("unimplemented ") + method);
  return E_NOTIMPL;
}

std::string narrow(LPCWSTR text) {
  if (text == nullptr || *text == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // A length of -1 makes the size count the terminator: "é" gives 3, of which 2 bytes are kept.
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

HRESULT give_string(const std::wstring& text, LPWSTR* out) noexcept {
  if (out == nullptr) return E_POINTER;
  // The terminator is copied too, so "ab" takes 6 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

}  // namespace wv2
