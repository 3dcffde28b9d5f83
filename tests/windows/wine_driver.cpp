// A small Windows program the tests run under Wine to look at and drive the windows of the
// program under test, where X11 tools cannot see Win32 details.
//   wine_driver texts TITLE           the texts of a top-level window and all its children
//   wine_driver close TITLE           asks a top-level window to close (WM_CLOSE)
//   wine_driver tray-menu N           opens the tray icon's menu and chooses item N (from 1)
//   wine_driver tray-click            left-clicks the tray icon; prints whether a menu opened
//   wine_driver balloon-click         clicks the tray icon's balloon (NIN_BALLOONUSERCLICK)
//   wine_driver balloon-timeout       the balloon times out, or the user closes it (NIN_BALLOONTIMEOUT)
//   wine_driver window CLASS          prints "visible iconic" flags of a top-level window
//   wine_driver minimize CLASS        minimizes a top-level window
//   wine_driver frame CLASS           prints "caption|frameless AWARENESS LEFT TOP RIGHT BOTTOM" of a
//                                     top-level window (its DPI awareness: 2 is per monitor)
//   wine_driver dpi-changed CLASS DPI LEFT TOP RIGHT BOTTOM
//                                     tells a window its monitor's scale changed (WM_DPICHANGED)
//   wine_driver hold-instance ID [window]
//                                     takes the single-instance identity ID (and its window)
//                                     as a copy that never answers would; prints "holding"
//   wine_driver place CLASS           prints the frame's "X Y", the client area's "WIDTH HEIGHT" and
//                                     "maximized" or "restored"
//   wine_driver move CLASS X Y W H    puts the frame at X Y with a client area of W by H
//   wine_driver maximize CLASS        maximizes a top-level window
//   wine_driver close-window CLASS    asks a top-level window to close (WM_CLOSE)
//   wine_driver xbutton CLASS N       releases the mouse's side button N (1 back, 2 forward) over a window
//   wine_driver app-command CLASS N   sends a window the application command N (WM_APPCOMMAND)
//   wine_driver dialog TITLE          the texts of a dialog box (a task dialog) and all its children
//   wine_driver press TITLE TEXT      clicks the button of that dialog box labelled TEXT (its access
//                                     key's & left out)
//   wine_driver key TITLE escape|return
//                                     presses the key in that dialog box
//   wine_driver program SCHEME        the name Windows gives the program that opens SCHEME: links
//                                     (AssocQueryStringW, ASSOCSTR_FRIENDLYAPPNAME)
// Exit status 0 on success, 1 when the window is not found.

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "single_instance.hpp"
#include "tray_icon.hpp"
#include "unicode.hpp"

using tesk::platform::win32::narrow;
using tesk::platform::win32::widen;
using tesk::platform::win32::HandOff;
using tesk::platform::win32::SingleInstance;
using tesk::platform::win32::TrayIcon;

namespace {

BOOL CALLBACK print_child(HWND child, LPARAM) {
  wchar_t text[2048];
  const int length = GetWindowTextW(child, text, 2048);
  if (length > 0) std::printf("%s\n", narrow(std::wstring_view(text, length)).c_str());
  return TRUE;
}

HWND visible_menu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

HWND wait_for_menu() {
  for (int i = 0; i < 100; ++i) {
    if (HWND menu = visible_menu()) return menu;
    Sleep(100);
  }
  return nullptr;
}

// A left click on the tray icon, as the notification area sends it to a version 4 icon.
DWORD WINAPI send_left_click(LPVOID tray) {
  SendMessageW(static_cast<HWND>(tray), TrayIcon::CALLBACK_MESSAGE, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  return 0;
}

void key(HWND window, WPARAM vk) {
  PostMessageW(window, WM_KEYDOWN, vk, 0);
  PostMessageW(window, WM_KEYUP, vk, 0xC0000000);
  Sleep(100);
}

struct ButtonSearch {
  std::wstring text;
  HWND found = nullptr;
};

BOOL CALLBACK find_button(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ButtonSearch*>(data);
  wchar_t text[256];
  std::wstring label(text, GetWindowTextW(child, text, 256));
  std::erase(label, L'&');
  if (label == search->text) search->found = child;
  return search->found == nullptr;
}

// The dialog and press commands.
int main_of_dialogs(const std::string& command, int argc, char** argv) {
  HWND dialog = FindWindowW(L"#32770", widen(argv[2]).c_str());
  if (dialog == nullptr || !IsWindowVisible(dialog)) return 1;
  if (command == "dialog") {
    print_child(dialog, 0);
    EnumChildWindows(dialog, print_child, 0);
    return 0;
  }
  if (argc < 4) return 2;
  if (command == "key") {
    const std::string name = argv[3];
    if (name != "escape" && name != "return") return 2;
    key(dialog, name == "escape" ? VK_ESCAPE : VK_RETURN);
    return 0;
  }
  ButtonSearch search{widen(argv[3])};
  EnumChildWindows(dialog, find_button, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 1;
  // Posted: the dialog's answer may keep its program busy, never the driver.
  return PostMessageW(search.found, BM_CLICK, 0, 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  const std::wstring arg = argc > 2 ? widen(argv[2]) : L"";
  if ((command == "dialog" || command == "press" || command == "key") && argc > 2)
    return main_of_dialogs(command, argc, argv);
  if (command == "program" && argc > 2) {
    wchar_t name[512] = {};
    DWORD size = 512;
    if (FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_FRIENDLYAPPNAME, arg.c_str(), nullptr, name, &size)))
      return 1;
    std::printf("%s\n", narrow(name).c_str());
    return 0;
  }
  if (command == "texts" || command == "close") {
    HWND window = FindWindowW(nullptr, arg.c_str());
    if (window == nullptr) return 1;
    if (command == "close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    print_child(window, 0);
    EnumChildWindows(window, print_child, 0);
    return 0;
  }
  // "shown CLASS": the main window's child of that class, if it shows: its text.
  if (command == "shown") {
    HWND main = FindWindowW(L"TeskWindow", nullptr);
    HWND child = main != nullptr ? FindWindowExW(main, nullptr, arg.c_str(), nullptr) : nullptr;
    if (child == nullptr || !IsWindowVisible(child)) return 1;
    print_child(child, 0);
    return 0;
  }
  if (command == "window" || command == "minimize") {
    HWND window = FindWindowW(arg.c_str(), nullptr);
    if (window == nullptr) return 1;
    if (command == "minimize") return ShowWindow(window, SW_MINIMIZE), 0;
    std::printf("%s %s\n", IsWindowVisible(window) ? "visible" : "hidden", IsIconic(window) ? "iconic" : "normal");
    return 0;
  }
  if (command == "frame" || command == "dpi-changed") {
    HWND window = FindWindowW(arg.c_str(), nullptr);
    if (window == nullptr) return 1;
    if (command == "dpi-changed") {
      if (argc < 8) return 2;
      const int dpi = std::atoi(argv[3]);
      RECT suggested{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
      // The message carries a pointer that is not copied between processes: the rectangle is
      // put in the window's own process, where the system would have it.
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
      if (process == nullptr) return 1;
      void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
      const bool written =
          remote != nullptr && WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr);
      if (written) SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote));
      if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
      CloseHandle(process);
      return written ? 0 : 1;
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    const bool caption = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    const int awareness = GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window));
    std::printf("%s %d %ld %ld %ld %ld\n", caption ? "caption" : "frameless", awareness, rect.left, rect.top,
                rect.right, rect.bottom);
    return 0;
  }
  if (command == "hold-instance" && argc > 2) {
    SingleInstance instance(argv[2]);
    if (instance.another_copy_runs()) return 1;
    if (argc > 3 && std::string(argv[3]) == "window" && !instance.listen([](const HandOff&) {})) return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(INFINITE);  // its messages are never read: a hand-off stays unanswered
    return 0;
  }
  if (command == "place" || command == "move" || command == "maximize" || command == "close-window") {
    HWND window = FindWindowW(arg.c_str(), nullptr);
    if (window == nullptr) return 1;
    if (command == "maximize") return ShowWindow(window, SW_MAXIMIZE), 0;
    if (command == "close-window") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    if (command == "place") {
      std::printf("%ld %ld %ld %ld %s\n", frame.left, frame.top, client.right, client.bottom,
                  IsZoomed(window) ? "maximized" : "restored");
      return 0;
    }
    if (argc < 7) return 2;
    const int edge_width = (frame.right - frame.left) - client.right;
    const int edge_height = (frame.bottom - frame.top) - client.bottom;
    return SetWindowPos(window, nullptr, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]) + edge_width,
                        std::atoi(argv[6]) + edge_height, SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if ((command == "xbutton" || command == "app-command") && argc > 3) {
    HWND window = FindWindowW(arg.c_str(), nullptr);
    if (window == nullptr) return 1;
    const int code = std::atoi(argv[3]);
    // Sent, not posted: the window has handled it when the driver returns.
    if (command == "xbutton")
      SendMessageW(window, WM_XBUTTONUP, MAKEWPARAM(0, code), MAKELPARAM(20, 20));
    else
      SendMessageW(window, WM_APPCOMMAND, reinterpret_cast<WPARAM>(window), MAKELPARAM(0, FAPPCOMMAND_MOUSE | code));
    return 0;
  }
  if (command == "tray-menu" || command == "tray-click" || command == "balloon-click" ||
      command == "balloon-timeout") {
    HWND tray = FindWindowW(TrayIcon::WINDOW_CLASS, nullptr);
    if (tray == nullptr) return 1;
    // As the notification area sends it to a version 4 icon: the event in the low word.
    if (command == "balloon-click")
      return PostMessageW(tray, TrayIcon::CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1)) ? 0 : 1;
    // Sent, not posted: the icon has handled it when the driver returns.
    if (command == "balloon-timeout") {
      SendMessageW(tray, TrayIcon::CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_BALLOONTIMEOUT, 1));
      return 0;
    }
    if (command == "tray-click") {
      // Sent rather than posted, from a thread of its own: the send returns once the icon's
      // handler has run, which is the barrier. A menu that handler opens holds it in the
      // menu's loop, so the menu is looked for meanwhile, and closed to let the send return.
      HANDLE sender = CreateThread(nullptr, 0, send_left_click, tray, 0, nullptr);
      if (sender == nullptr) return 1;
      bool menu = false;
      while (WaitForSingleObject(sender, 50) == WAIT_TIMEOUT) {
        if (HWND open = visible_menu(); open != nullptr && !menu) {
          menu = true;
          key(open, VK_ESCAPE);
        }
      }
      CloseHandle(sender);
      menu = menu || visible_menu() != nullptr;
      std::printf("%s\n", menu ? "menu" : "no menu");
      return 0;
    }
    const int item = argc > 2 ? std::atoi(argv[2]) : 1;
    PostMessageW(tray, TrayIcon::CALLBACK_MESSAGE, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND menu = wait_for_menu();
    if (menu == nullptr) return 1;
    // The menu's items, in order, then the choice by keyboard.
    HMENU handle = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
    for (int i = 0; handle != nullptr && i < GetMenuItemCount(handle); ++i) {
      wchar_t text[256];
      GetMenuStringW(handle, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      std::printf("item %s\n", narrow(text).c_str());
    }
    std::fflush(stdout);
    for (int i = 0; i < item; ++i) key(menu, VK_DOWN);
    key(menu, VK_RETURN);
    return 0;
  }
  return 2;
}
