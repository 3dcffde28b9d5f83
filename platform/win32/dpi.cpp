/*
 * Converts logical sizes to a monitor's pixels and adds a window's frame to its client area. The
 * per-window system functions are looked up by name at run time and kept; where one is absent or
 * fails, the scale falls back to the screen's and the frame to the one AdjustWindowRectEx gives.
 */
#include "dpi.hpp"

namespace tesk::platform::win32 {
namespace {

// Both arrived with Windows 10 1607; before it a window has the system's scale.
template <class Fn>
Fn user32_function(const char* name) {
  // Null when the system lacks the function, so callers test the pointer before using it.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT system_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : LOGICAL_DPI;
}

// MulDiv keeps a 64-bit product and rounds to nearest: 15 at 120 dpi is 18.75, so 19.
int scale(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), LOGICAL_DPI); }

}  // namespace

UINT window_dpi(HWND window) {
  static const auto get_dpi = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  // Zero covers a missing function, a null window and a failed call alike.
  const UINT dpi = get_dpi != nullptr && window != nullptr ? get_dpi(window) : 0;
  return dpi > 0 ? dpi : system_dpi();
}

LogicalSize scaled(LogicalSize logical, UINT dpi) { return {scale(logical.width, dpi), scale(logical.height, dpi)}; }

SIZE outer_size_at(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi) {
  return outer_size_of(SIZE{scale(client.width, dpi), scale(client.height, dpi)}, style, ex_style, dpi);
}

SIZE outer_size_of(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust = user32_function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
      "AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  // The frame is drawn at the monitor's scale too.
  if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi)) AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace tesk::platform::win32
