/*
 * Carries notices to the main thread as window messages: post() puts the enum value in wparam, and
 * window_proc, run by the creating thread's loop, passes it to the handler. The window holds a
 * plain pointer to its object, so the object must not move and must destroy the window before it
 * goes.
 */
#include "main_thread_notices.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr const wchar_t* WINDOW_CLASS = L"TeskNotices";
constexpr UINT WM_APP_NOTICE = WM_APP + 20;

}  // namespace

std::unique_ptr<MainThreadNotices> MainThreadNotices::create(Handler handler) {
  std::unique_ptr<MainThreadNotices> notices(new MainThreadNotices(std::move(handler)));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = WINDOW_CLASS;
  // The class stays registered after its first use, so finding it there is no failure.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  notices->window_ = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     window_class.hInstance, notices.get());
  if (notices->window_ == nullptr) return nullptr;
  return notices;
}

MainThreadNotices::~MainThreadNotices() {
  // DestroyWindow works only on the thread that created the window, so the object must be
  // destroyed there.
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainThreadNotices::post(Notice notice) const {
  return PostMessageW(window_, WM_APP_NOTICE, static_cast<WPARAM>(notice), 0) != FALSE;
}

LRESULT CALLBACK MainThreadNotices::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null until WM_NCCREATE has stored the pointer.
  auto* self = reinterpret_cast<MainThreadNotices*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_APP_NOTICE && self != nullptr) {
    // An exception leaving this noexcept function would end the process; the notice counts as
    // handled instead.
    try {
      if (self->handler_) self->handler_(static_cast<Notice>(wparam));
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesk::platform::win32
