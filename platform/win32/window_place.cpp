/*
 * Remembers where a window stood and works out where it opens next. The constructor fixes one file
 * path per label, start reads that file and passes it with the connected monitors to
 * decide_start_place, and save overwrites it. An empty path, left when the roaming folder cannot
 * be found, turns both reading and writing off. Win32Window calls start before its window exists
 * and save during WM_DESTROY, while the handle still answers queries.
 */
#include "window_place.hpp"

#include <shlobj.h>

#include <system_error>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/diagnostic_line.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr std::size_t MAX_FILE_SIZE = 4096;

ScreenRect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// An exception must not unwind through the system's enumeration; returning FALSE ends it, and the
// monitors found so far stay in the list.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM list) noexcept {
  try {
    reinterpret_cast<std::vector<ScreenRect>*>(list)->push_back(rect_of(*rect));
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

std::vector<ScreenRect> connected_monitors() {
  std::vector<ScreenRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// A file that is absent, as on a first run, gives no place and no message; one that cannot be read
// or parsed is logged as well.
std::optional<WindowPlace> read_place(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return std::nullopt;
  auto text = read_small_file(file, MAX_FILE_SIZE);
  auto place = text ? parse_window_place(*text) : std::unexpected(text.error());
  if (place) return *place;
  write_line("[tesk] ignored the saved window place in " + narrow(file.wstring()) + ": " + place.error().message);
  return std::nullopt;
}

}  // namespace

WindowPlaceKeeper::WindowPlaceKeeper(const ShellConfig& config, const std::string& label) {
  PWSTR roaming = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) && roaming != nullptr)
    file_ = std::filesystem::path(roaming) / widen(config.identity.identifier) / widen(window_place_file_name(label));
  // The buffer is the caller's to free, whether or not the call succeeded.
  if (roaming != nullptr) CoTaskMemFree(roaming);
}

StartPlace WindowPlaceKeeper::start(LogicalSize default_size, std::optional<LogicalSize> min_size) const {
  return decide_start_place(read_place(file_), connected_monitors(), default_size, min_size);
}

void WindowPlaceKeeper::save(HWND window) const noexcept {
  if (file_.empty()) return;
  try {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return;
    // This stays the restored rectangle even while the window is maximized or minimized.
    RECT normal = placement.rcNormalPosition;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    // With a taskbar 40 pixels high along the monitor's top, a restored top of 100 becomes 140 on
    // the screen; a tool window's stays 100.
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // The restored rectangle is in the work area's coordinates, except for tool windows.
    if ((ex_style & WS_EX_TOOLWINDOW) == 0)
      OffsetRect(&normal, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
    // The client size inside the restored frame: the frame's edges as they are when restored.
    RECT edges{0, 0, 0, 0};
    // Adjusting an empty rectangle leaves the frame alone: edges of -8, -31, 8 and 8 turn a 1016 x
    // 739 frame into a 1000 x 700 client area.
    AdjustWindowRectEx(&edges, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_MAXIMIZE, FALSE,
                       ex_style);
    // The corner is the outer frame's but the size is the client area's.
    WindowPlace place;
    place.normal = {normal.left, normal.top, (normal.right - normal.left) - (edges.right - edges.left),
                    (normal.bottom - normal.top) - (edges.bottom - edges.top)};
    place.maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window);
    place.monitor = rect_of(monitor.rcMonitor);
    // The error is not looked at: the write's own result decides whether a message is logged.
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (auto written = write_file_atomically(file_, serialize_window_place(place)); !written)
      write_line("[tesk] could not save the window's place: " + written.error().message);
  } catch (...) {
  }
}

}  // namespace tesk::platform::win32
