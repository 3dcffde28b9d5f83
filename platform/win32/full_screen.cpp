/*
 * Saves a window's placement and style, strips its frame and stretches it over its monitor, then
 * restores both. The active_ flag pairs the calls: a second enter() cannot overwrite the saved
 * state with the full-screen one.
 */
#include "full_screen.hpp"

namespace tesk::platform::win32 {

void FullScreen::enter(HWND window) {
  if (active_) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  placement_.length = sizeof placement_;
  // Both queries come before any change, so a failure leaves the window untouched and active_
  // false.
  if (!GetWindowPlacement(window, &placement_) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  style_ = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, style_ & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
  // The whole monitor, taskbar included.
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  active_ = true;
}

void FullScreen::leave(HWND window) {
  if (!active_) return;
  active_ = false;
  SetWindowLongPtrW(window, GWL_STYLE, style_);
  SetWindowPlacement(window, &placement_);
  // The restored style reaches the frame only with SWP_FRAMECHANGED.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

}  // namespace tesk::platform::win32
