#include "tray_icon.hpp"

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr UINT ICON_ID = 1;

// A 32-bit icon from RGBA rows (top to bottom), with its alpha channel.
HICON icon_from_rgba(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayIconDefinition definition, AppHandle app) {
  std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(definition), app));
  tray->icon_ = icon_from_rgba(tray->definition_.icon);
  if (tray->icon_ == nullptr) return fail("the tray icon's image is not a valid RGBA image");

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the tray window class: " + system_message(GetLastError()));
  // A hidden top-level window rather than a message-only one: the menu needs a window that
  // can come to the foreground, or it would not close when the user clicks elsewhere.
  tray->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  window_class.hInstance, tray.get());
  if (tray->window_ == nullptr) return fail("cannot create the tray window: " + system_message(GetLastError()));
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (auto added = tray->add(); !added) return std::unexpected(added.error());
  return tray;
}

TrayIcon::~TrayIcon() {
  if (window_ != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = ICON_ID;
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(window_);
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

Status TrayIcon::add() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = CALLBACK_MESSAGE;
  data.hIcon = icon_;
  const std::wstring tip = widen(definition_.tooltip);
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return fail("cannot add the tray icon to the notification area");
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return {};
}

// NIF_INFO replaces the icon's balloon; an empty text takes it off the desktop.
Balloons::Id TrayIcon::show_balloon(const Balloon& balloon, std::function<void()> clicked,
                                    std::function<void()> dismissed) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  data.uFlags = NIF_INFO;
  // An empty text would withdraw instead: a notification with no body shows its title there.
  const bool body = !balloon.body.empty();
  copy_truncated(widen(body ? balloon.title : std::string()), data.szInfoTitle, std::size(data.szInfoTitle));
  copy_truncated(widen(body ? balloon.body : balloon.title), data.szInfo, std::size(data.szInfo));
  if (data.szInfo[0] == L'\0') copy_truncated(L" ", data.szInfo, std::size(data.szInfo));
  data.dwInfoFlags = NIIF_USER;
  data.hBalloonIcon = icon_;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return 0;
  auto replaced = std::exchange(balloon_dismissed_, std::move(dismissed));
  balloon_ = ++last_balloon_;
  balloon_clicked_ = std::move(clicked);
  if (replaced) replaced();
  return balloon_;
}

void TrayIcon::withdraw_balloon(Id id) {
  if (id == 0 || id != balloon_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  data.uFlags = NIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
  balloon_ = 0;
  balloon_clicked_ = nullptr;
  balloon_dismissed_ = nullptr;
}

// The click belongs to the balloon showing last; it is gone from the desktop afterwards.
void TrayIcon::balloon_clicked() {
  auto clicked = std::move(balloon_clicked_);
  balloon_clicked_ = nullptr;
  balloon_dismissed_ = nullptr;
  balloon_ = 0;
  if (clicked) clicked();
}

// Timed out, or closed by the user with its own button.
void TrayIcon::balloon_dismissed() {
  auto dismissed = std::move(balloon_dismissed_);
  balloon_clicked_ = nullptr;
  balloon_dismissed_ = nullptr;
  balloon_ = 0;
  if (dismissed) dismissed();
}

void TrayIcon::show_menu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  UINT command = 1;
  for (const MenuItem& item : definition_.menu) {
    const std::wstring text = widen(item.text);
    AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command++, text.c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // The documented dance: the owner comes to the foreground so the menu closes on a click
  // elsewhere, and a null message afterwards so a second right click works at once.
  SetForegroundWindow(window_);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, window_, nullptr));
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > definition_.menu.size() || !definition_.on_menu_event) return;
  definition_.on_menu_event(app_, MenuEvent{definition_.menu[chosen - 1].id});
}

LRESULT CALLBACK TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    if (message == CALLBACK_MESSAGE) {
      // Version 4 puts the event in the low word; older shells send it whole.
      const UINT event = LOWORD(lparam);
      const bool right = event == WM_CONTEXTMENU || event == WM_RBUTTONUP;
      if (event == NIN_BALLOONUSERCLICK) {
        self->balloon_clicked();
        return 0;
      }
      if (event == NIN_BALLOONTIMEOUT) {
        self->balloon_dismissed();
        return 0;
      }
      const bool left = event == WM_LBUTTONUP || event == NIN_SELECT || event == NIN_KEYSELECT;
      if (right || (left && self->definition_.menu_on_left_click)) self->show_menu();
      return 0;
    }
    if (message == self->taskbar_created_ && message != 0) {
      (void)self->add();  // Explorer restarted: the icon must be added again
      return 0;
    }
  } catch (...) {
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesk::platform::win32
