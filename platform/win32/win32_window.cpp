#include "win32_window.hpp"

#include <dwmapi.h>

#include <optional>
#include <utility>

#include "dpi.hpp"
#include "full_screen.hpp"
#include "tesk/platform/local_content.hpp"
#include "unicode.hpp"
#include "win32_application.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr UINT WM_APP_LOAD = WM_APP + 10;

// The browser commands the mouse's side buttons send, as the buttons they come from.
std::optional<WindowAction> action_for_app_command(short command) {
  if (command == APPCOMMAND_BROWSER_BACKWARD) return action_for_button(8);
  if (command == APPCOMMAND_BROWSER_FORWARD) return action_for_button(9);
  return std::nullopt;
}

constexpr DWORD DWMWA_DARK_MODE = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1+)

DWORD window_style(const WindowDefinition& def) {
  DWORD style = def.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  if (def.resizable) style |= WS_THICKFRAME;
  if (def.maximizable && def.decorations) style |= WS_MAXIMIZEBOX;
  if (def.minimizable && def.decorations) style |= WS_MINIMIZEBOX;
  return style | WS_CLIPCHILDREN;
}

}  // namespace

Win32Window::Win32Window(Win32ShellApplication& app, WindowBuilder builder)
    : app_(app), label_(builder.definition.label), builder_(std::move(builder)) {}

Result<std::shared_ptr<Win32Window>> Win32Window::create(Win32ShellApplication& app, WindowBuilder builder,
                                                         const ContentViewFactory& views) {
  std::shared_ptr<Win32Window> window(new Win32Window(app, std::move(builder)));
  if (auto built = window->build(views); !built) return std::unexpected(built.error());
  return window;
}

Status Win32Window::build(const ContentViewFactory& views) {
  const WindowDefinition& def = builder_.definition;
  const HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
  window_class.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the window class: " + system_message(GetLastError()));

  const Rgba bg = def.background_color.value_or(Rgba{255, 255, 255, 255});
  background_ = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));

  // Sized at the system's scale first; once made, the window knows its monitor's.
  const UINT dpi = window_dpi(nullptr);
  const DWORD style = window_style(def);
  const DWORD ex_style = def.always_on_top ? WS_EX_TOPMOST : (def.skip_taskbar ? WS_EX_TOOLWINDOW : 0);
  // The place the window was left in, in the pixels of the monitor it was on; else the default.
  place_ = std::make_unique<WindowPlaceKeeper>(app_.config(), label_);
  std::optional<LogicalSize> min_size;
  if (def.min_inner_size) min_size = scaled(*def.min_inner_size, dpi);
  const StartPlace start = place_->start(scaled(def.inner_size, dpi), min_size);
  const SIZE outer = outer_size_of({start.width, start.height}, style, ex_style, dpi);
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (start.position) {
    x = start.position->x;
    y = start.position->y;
  } else if (def.centered) {
    // Centred in the work area of the monitor the user is working on.
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& area = monitor.rcWork;
      x = area.left + ((area.right - area.left) - outer.cx) / 2;
      y = area.top + ((area.bottom - area.top) - outer.cy) / 2;
    }
  }

  const std::wstring title = widen(def.title);
  hwnd_ = CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style, x, y, outer.cx, outer.cy, nullptr, nullptr,
                          instance, this);
  if (hwnd_ == nullptr) return fail("cannot create the window: " + system_message(GetLastError()));
  if (const UINT own = window_dpi(hwnd_); own != dpi && !start.position) {
    // Opened on a monitor of another scale: the same logical size there, about the same centre.
    const SIZE resized = outer_size_at(def.inner_size, style, ex_style, own);
    RECT at{};
    GetWindowRect(hwnd_, &at);
    SetWindowPos(hwnd_, nullptr, (at.left + at.right - resized.cx) / 2, (at.top + at.bottom - resized.cy) / 2,
                 resized.cx, resized.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  if (def.theme == Theme::dark) {
    const BOOL dark = TRUE;
    DwmSetWindowAttribute(hwnd_, DWMWA_DARK_MODE, &dark, sizeof dark);  // ignored where unsupported
  }
  if (!def.closable) EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  ViewContext context;
  context.parent = hwnd_;
  context.config = &app_.config();
  context.app = &app_;
  context.builder = &builder_;
  context.load_failed = [this](const LoadFailure& failure) { report_load_failure(failure); };
  context.committed = [this] { document_committed_ = true; };
  context.setup_failed = [this](Error error) { app_.fail_setup(std::move(error)); };
  context.later = [this](std::chrono::milliseconds delay, std::function<void()> task) {
    app_.schedule(delay, std::move(task));
  };
  context.full_screen = [this](bool on) {
    if (destroyed_) return;
    if (on)
      full_screen_.enter(hwnd_);
    else
      full_screen_.leave(hwnd_);
  };
  context.quit = [this] { app_.exit(0); };
  context.balloons = &app_;
  context.notification_activated = [this] { app_.window_event(*this, NotificationActivated{}); };
  auto view = views(context);
  if (!view) {
    DestroyWindow(hwnd_);
    return std::unexpected(view.error());
  }
  view_ = std::move(*view);
  RECT client{};
  GetClientRect(hwnd_, &client);
  view_->resize(client);
  // The request goes out first: showing and painting the window then overlap the network.
  view_->navigate(std::string(def.start_url.href()));

  if (def.visible) {
    const bool maximized = def.maximized || start.maximized;
    ShowWindow(hwnd_, maximized ? SW_SHOWMAXIMIZED : (def.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
    if (def.focus) SetForegroundWindow(hwnd_);
  }
  return {};
}

Win32Window::~Win32Window() {
  if (hwnd_ != nullptr && !destroyed_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  view_.reset();
  if (background_ != nullptr) DeleteObject(background_);
}

AppHandle Win32Window::app() const { return AppHandle(app_); }

void Win32Window::close() {
  if (!destroyed_ && hwnd_ != nullptr) DestroyWindow(hwnd_);
}

Status Win32Window::show() {
  if (destroyed_) return fail("the window is closed");
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  return {};
}

Status Win32Window::unminimize() {
  if (destroyed_) return fail("the window is closed");
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Status Win32Window::set_focus() {
  if (destroyed_) return fail("the window is closed");
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return {};
}

void Win32Window::show_page(bool shown) {
  if (!view_) return;
  if (shown != page_shown_) view_->set_shown(shown);
  page_shown_ = shown;
  if (shown && std::exchange(focus_when_shown_, false)) focus_gained(true);
}

void Win32Window::focus_gained(bool active) {
  if (active && view_) view_->focus();
  app_.window_event(*this, FocusChanged{active});
}

void Win32Window::report_load_failure(const LoadFailure& failure) {
  if (!builder_.on_load_failed) return;
  failing_uri_ = failure.uri;
  try {
    builder_.on_load_failed(failure);
  } catch (...) {
  }
  failing_uri_.clear();
}

Status Win32Window::load_url(const url::Url& target) {
  if (destroyed_) return fail("the window is closed");
  standing_in_for_.clear();
  // Queued, not run here: the request may come from inside an engine callback.
  pending_loads_.emplace_back(target.href());
  if (!PostMessageW(hwnd_, WM_APP_LOAD, 0, 0)) {
    pending_loads_.pop_back();
    return fail("cannot queue the load: " + system_message(GetLastError()));
  }
  return {};
}

Status Win32Window::evaluate_script(std::string_view script) {
  if (destroyed_) return fail("the window is closed");
  // Before the first load commits, the document is the engine's initial empty one, which
  // that load replaces: no page could see the script.
  if (document_committed_) view_->evaluate_script(script);
  return {};
}

Status Win32Window::reload() {
  if (destroyed_) return fail("the window is closed");
  if (standing_in_for_.empty()) {
    view_->reload();
    return {};
  }
  // The local page only stands in for the page that failed: that page is the one to load.
  const std::string failed = std::exchange(standing_in_for_, {});
  view_->return_to(failed);
  return {};
}

// Local pages are served on their own https origin here, so showing one is a load of it.
Status Win32Window::show_local_page(const url::Url& page) {
  if (destroyed_) return fail("the window is closed");
  if (!is_local_content(page)) return fail("not a page of the local content: " + std::string(page.href()));
  if (serve_local_content(app_.config().local_content.assets, page.path()).status != 200)
    return fail("no embedded page at " + std::string(page.href()));
  const std::string stands_in_for = failing_uri_;
  if (auto queued = load_url(page); !queued) return queued;
  standing_in_for_ = stands_in_for;
  return {};
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_APP_LOAD:
      if (!pending_loads_.empty()) {
        const std::string href = std::move(pending_loads_.front());
        pending_loads_.pop_front();
        if (view_) view_->navigate(href);
      }
      return 0;
    case WM_ERASEBKGND: {
      // The background colour shows until the web view paints.
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
      return 1;
    }
    case WM_GETMINMAXINFO: {
      const auto& minimum = builder_.definition.min_inner_size;
      if (!minimum) return 0;
      // At the scale of the monitor the window is on now.
      const SIZE outer = outer_size_at(*minimum, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), window_dpi(hwnd_));
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{outer.cx, outer.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the rectangle Windows suggests keeps the window's
      // logical size there and the pointer over the same part of it.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      if (suggested != nullptr)
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      // A child web view is not told when its window is minimized or restored.
      show_page(wparam != SIZE_MINIMIZED);
      RECT client{};
      GetClientRect(hwnd_, &client);
      if (view_) view_->resize(client);
      app_.window_event(*this, Resized{client.right - client.left, client.bottom - client.top});
      return 0;
    }
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      // Activated while still minimized (on the way to being restored): the focus reaches
      // the page once it is shown again, not while it is hidden.
      focus_when_shown_ = active && (HIWORD(wparam) != 0 || IsIconic(hwnd_) || !page_shown_);
      if (focus_when_shown_) return 0;
      focus_gained(active);
      return 0;
    }
    case WM_APPCOMMAND: {
      // The mouse's back and forward buttons: the system turns their release into these
      // commands, here and in any child window that leaves them to its parent.
      const auto action = action_for_app_command(GET_APPCOMMAND_LPARAM(lparam));
      if (!action || !view_) return DefWindowProcW(hwnd_, message, wparam, lparam);
      view_->side_button(*action);
      return TRUE;
    }
    case WM_CLOSE:
      app_.window_event(*this, CloseRequested{});
      DestroyWindow(hwnd_);  // nothing vetoes a close
      return 0;
    case WM_DESTROY:
      if (place_) place_->save(hwnd_);
      destroyed_ = true;
      app_.window_event(*this, Destroyed{});
      app_.window_destroyed(label_);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return self->handle(message, wparam, lparam);
  } catch (...) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace tesk::platform::win32
