#pragma once

#include <string_view>

namespace tesk::platform::win32 {

// From now on every diagnostic line is also appended, with its UTC time, to
// %LOCALAPPDATA%\{identifier}\logs\tesk.log. Without a local application-data folder the
// lines go to standard error and the debugger only.
void keep_diagnostic_log(std::string_view identifier) noexcept;

}  // namespace tesk::platform::win32
