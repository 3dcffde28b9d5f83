/*
 * Answers questions about windows, monitors and the cursor by asking Win32 afresh on each call,
 * and hands URLs to the application's opener. Windows are found by label through the application
 * core and must be a Win32Window with a native handle; otherwise the answer is empty. Positions
 * and sizes go out unscaled, with a scale factor beside those of windows and monitors.
 */
#include "page_host.hpp"

#include <windows.h>

#include "core/opener_check.hpp"
#include "unicode.hpp"
#include "win32_window.hpp"

namespace tesk::platform::win32 {
namespace {

// 144 dpi over the default 96 gives 1.5; without the cast, integer division would give 1.
double scale_of(HWND window) { return static_cast<double>(GetDpiForWindow(window)) / USER_DEFAULT_SCREEN_DPI; }

std::optional<MonitorFacts> monitor_facts(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that the extended structure is passed, which is what makes it
  // fill in szDevice.
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  MonitorFacts facts;
  if (info.szDevice[0] != L'\0') facts.name = narrow(info.szDevice);
  // Win32 reports monitors in physical pixels to a per-monitor DPI aware process.
  facts.position = {info.rcMonitor.left, info.rcMonitor.top};
  // rcMonitor is the whole monitor, taskbar included.
  facts.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  facts.scale_factor = static_cast<double>(GetDpiForSystem()) / USER_DEFAULT_SCREEN_DPI;
  return facts;
}

// A null window and one of another kind both leave the cast as null, so callers have one case to
// test.
HWND native_of(ApplicationCore& app, std::string_view label) {
  auto window = std::dynamic_pointer_cast<Win32Window>(app.get_window(label));
  return window ? window->native_window() : nullptr;
}

}  // namespace

std::optional<WindowFacts> Win32PageHost::window(std::string_view label) {
  auto window = std::dynamic_pointer_cast<Win32Window>(app_.get_window(label));
  const HWND hwnd = window ? window->native_window() : nullptr;
  // A handle can outlast its window, so a non-null one is checked too.
  if (hwnd == nullptr || !IsWindow(hwnd)) return std::nullopt;
  WindowFacts facts;
  // Longer titles are cut to 511 UTF-16 units and the terminator.
  wchar_t title[512] = {};
  GetWindowTextW(hwnd, title, static_cast<int>(std::size(title)));
  facts.title = narrow(title);
  RECT client{}, outer{};
  GetClientRect(hwnd, &client);
  // The client area's own corner is 0,0; mapped to the screen it gives the position inside the
  // frame.
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  GetWindowRect(hwnd, &outer);
  facts.inner_position = {origin.x, origin.y};
  facts.inner_size = {client.right - client.left, client.bottom - client.top};
  facts.outer_position = {outer.left, outer.top};
  facts.outer_size = {outer.right - outer.left, outer.bottom - outer.top};
  facts.scale_factor = scale_of(hwnd);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  facts.minimized = IsIconic(hwnd) != FALSE;
  facts.maximized = IsZoomed(hwnd) != FALSE;
  // False while another window has the foreground, even a dialog this one owns.
  facts.focused = GetForegroundWindow() == hwnd;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; a plain non-zero test would count a window
  // with just a thin border as decorated.
  facts.decorated = (style & WS_CAPTION) == WS_CAPTION;
  facts.resizable = (style & WS_THICKFRAME) != 0;
  facts.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  facts.minimizable = (style & WS_MINIMIZEBOX) != 0;
  // Taken from the window's definition, as the theme is, not from the native window's state.
  facts.closable = window->definition().closable;
  facts.visible = IsWindowVisible(hwnd) != FALSE;
  facts.enabled = IsWindowEnabled(hwnd) != FALSE;
  facts.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  facts.theme = window->definition().theme.value_or(Theme::light);
  return facts;
}

std::optional<MonitorFacts> Win32PageHost::current_monitor(std::string_view label) {
  const HWND hwnd = native_of(app_, label);
  if (hwnd == nullptr) return std::nullopt;
  // A window off every monitor gives null here, and so no facts, rather than the nearest
  // monitor's.
  return monitor_facts(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL));
}

std::optional<MonitorFacts> Win32PageHost::primary_monitor() {
  // The primary monitor's top left corner is the origin of screen coordinates, so 0,0 lies on it.
  return monitor_facts(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::vector<MonitorFacts> Win32PageHost::monitors() {
  std::vector<MonitorFacts> all;
  // The enumeration finishes before this call returns, so the callback can fill the local list
  // through its address.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        if (auto facts = monitor_facts(monitor)) reinterpret_cast<std::vector<MonitorFacts>*>(list)->push_back(*facts);
        // TRUE continues the enumeration, so one unreadable monitor is left out without losing the
        // rest.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::optional<PixelPosition> Win32PageHost::cursor_position() {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return std::nullopt;
  // Negative when the cursor is on a monitor left of or above the primary one.
  return PixelPosition{cursor.x, cursor.y};
}

// The opener is passed to open_for_page() along with the URL rather than called here, and the
// resulting status goes back unchanged.
Status Win32PageHost::open_url(const std::string& url) { return open_for_page(app_.browser_opener(), url); }

}  // namespace tesk::platform::win32
