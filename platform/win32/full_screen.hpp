#pragma once

#include <windows.h>

namespace tesk::platform::win32 {

// A window made to fill its monitor with no frame (a page's element asked for full screen),
// then put back as it was.
class FullScreen {
 public:
  void enter(HWND window);
  void leave(HWND window);
  bool active() const { return active_; }

 private:
  bool active_ = false;
  LONG_PTR style_ = 0;
  WINDOWPLACEMENT placement_{};
};

}  // namespace tesk::platform::win32
