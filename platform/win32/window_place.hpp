#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

#include "core/window_place.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// Keeps a window's place between runs in %APPDATA%\<identifier>\window-<label>.place, with
// the shared rules for reading it back (core/window_place).
class WindowPlaceKeeper {
 public:
  WindowPlaceKeeper(const ShellConfig& config, const std::string& label);

  // Where the window opens: the saved place when its title bar is on a connected monitor,
  // else `default_size` (of the client area, in pixels) centred. A damaged file is reported
  // once and ignored.
  StartPlace start(LogicalSize default_size, std::optional<LogicalSize> min_size) const;
  // Writes where the window is now: its restored frame, client size and monitor, and
  // whether it is maximized.
  void save(HWND window) const noexcept;

 private:
  std::filesystem::path file_;  // empty: nowhere to keep it
};

}  // namespace tesk::platform::win32
