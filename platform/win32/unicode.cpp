/*
 * Converts text between UTF-8 and UTF-16, cuts UTF-16 to fit fixed buffers and turns Windows error
 * codes into readable text. Each conversion calls the system twice, once to measure and once to
 * fill a string of that length.
 */
#include "unicode.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace tesk::platform::win32 {

std::wstring widen(std::string_view text) {
  // The conversion call rejects a length of zero, so empty text has to return before it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

void copy_truncated(std::wstring_view text, wchar_t* into, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t length = std::min(text.size(), capacity - 1);
  // With capacity 4 and two letters followed by a surrogate pair, length starts at 3, text[2] is
  // the pair's first half, and so only the two letters are kept.
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  text.copy(into, length);
  into[length] = L'\0';
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it has to be released with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = narrow(std::wstring_view(buffer, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
  }
  if (buffer != nullptr) LocalFree(buffer);
  char code_text[32];
  std::snprintf(code_text, sizeof code_text, "0x%08lX", code);
  // Code 5 gives the system's text followed by "(0x00000005)", or "error 0x00000005" when the
  // system has no text for it.
  return message.empty() ? std::string("error ") + code_text : message + " (" + code_text + ")";
}

}  // namespace tesk::platform::win32
