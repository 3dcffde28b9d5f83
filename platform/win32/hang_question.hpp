#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "core/page_hang.hpp"

namespace tesk::platform::win32 {

// The question about a page that stopped answering, as a task dialog owned by the window.
class HangQuestion {
 public:
  // Shows the question and returns the user's answer once given; nothing when it was closed by
  // close() or went with its window. Runs the dialog's own message loop meanwhile, so every
  // other message (timers, the tray, a deep link, quitting) is still handled.
  std::optional<HangChoice> ask(HWND owner);
  // Closes the question showing, if any; its ask() then returns nothing.
  void close();

 private:
  struct Showing {
    HWND dialog = nullptr;
    bool closed = false;
  };
  static HRESULT CALLBACK on_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) noexcept;
  // Shared with the running dialog: whoever goes first, the other still finds it.
  std::shared_ptr<Showing> showing_;
};

}  // namespace tesk::platform::win32
