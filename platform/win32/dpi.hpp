#pragma once

// Window sizes are given in logical pixels (96 per inch); each monitor has a scale of its own,
// and a window moved to another monitor is told its new one (WM_DPICHANGED).

#include <windows.h>

#include "tesk/platform/config.hpp"

namespace tesk::platform::win32 {

constexpr UINT LOGICAL_DPI = 96;

// The scale the window is drawn at: its monitor's, for a per-monitor aware program.
UINT window_dpi(HWND window);

// `logical` in the pixels of a monitor at `dpi`.
LogicalSize scaled(LogicalSize logical, UINT dpi);

// The outer size of a window whose client area is `client` logical pixels, at `dpi`.
SIZE outer_size_at(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi);

// The same for a client area already in the monitor's pixels.
SIZE outer_size_of(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace tesk::platform::win32
