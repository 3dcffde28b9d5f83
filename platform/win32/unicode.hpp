#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk::platform::win32 {

// UTF-8 (the shell's text) to UTF-16 (Windows' text) and back. Ill-formed input is replaced
// with U+FFFD rather than failing.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// Copies as much of `text` as fits in a fixed buffer of `capacity` characters (a
// NOTIFYICONDATA field), with its terminating null, never keeping half a surrogate pair.
void copy_truncated(std::wstring_view text, wchar_t* into, std::size_t capacity);

// The system's message for an error code (GetLastError or an HRESULT), without a line end.
std::string system_message(unsigned long code);

}  // namespace tesk::platform::win32
