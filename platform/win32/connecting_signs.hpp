#pragma once

// What the window shows while the server has not answered a page it loads: a child window
// over the web view that says it is connecting (a spinner and the label, on the window's
// background) where no page shows yet, or a thin line along the top edge over a page that does.
// Both are siblings above the web view's own window, which stays as it is beneath.

#include <windows.h>

#include <memory>
#include <string>

#include "core/connecting.hpp"
#include "tesk/platform/config.hpp"

namespace tesk::platform::win32 {

class ConnectingSigns {
 public:
  // Nothing (and no window) if the windows cannot be made: the load goes on unannounced.
  static std::unique_ptr<ConnectingSigns> create(HWND parent, const std::string& label, Rgba background);
  ~ConnectingSigns();
  ConnectingSigns(const ConnectingSigns&) = delete;
  ConnectingSigns& operator=(const ConnectingSigns&) = delete;

  void show(ConnectingSign sign);
  void resize(const RECT& bounds);

 private:
  ConnectingSigns() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  void paint_page(HDC dc, const RECT& area) const;
  void paint_line(HDC dc, const RECT& area) const;

  HWND page_ = nullptr;
  HWND line_ = nullptr;
  std::wstring label_;
  COLORREF background_ = RGB(8, 9, 11);
  unsigned frame_ = 0;  // moves the spinner and the line
};

}  // namespace tesk::platform::win32
