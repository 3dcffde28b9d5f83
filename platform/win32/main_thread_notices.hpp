#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace tesk::platform::win32 {

// Notices from other threads (the network changed, an update is ready) reach the main thread
// through a message-only window of its own. A message posted to the thread itself is lost
// whenever a modal loop runs ("if the recipient thread is in a modal loop … the messages will
// be lost", PostThreadMessage): the task dialogs, the tray menu and a window being dragged all
// run one. Every loop dispatches a window's messages.
class MainThreadNotices {
 public:
  enum class Notice : WPARAM { network_changed = 1, update_ready = 2 };
  using Handler = std::function<void(Notice)>;

  // Made on the main thread, whose loop then calls `handler` for each notice.
  static std::unique_ptr<MainThreadNotices> create(Handler handler);
  ~MainThreadNotices();
  MainThreadNotices(const MainThreadNotices&) = delete;
  MainThreadNotices& operator=(const MainThreadNotices&) = delete;

  // From any thread; false when the notice could not be posted.
  bool post(Notice notice) const;

 private:
  explicit MainThreadNotices(Handler handler) : handler_(std::move(handler)) {}
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  Handler handler_;
  HWND window_ = nullptr;
};

}  // namespace tesk::platform::win32
