#pragma once

#include <string>
#include <string_view>

namespace tesk::platform::win32 {

// UTF-8 (the shell's text) to UTF-16 (Windows' text) and back. Ill-formed input is replaced
// with U+FFFD rather than failing.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's message for an error code (GetLastError or an HRESULT), without a line end.
std::string system_message(unsigned long code);

}  // namespace tesk::platform::win32
