#pragma once

#include <windows.h>

#include <functional>

#include "balloons.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// One icon in the notification area (Shell_NotifyIconW), owned by a hidden window of its own
// that receives the icon's mouse messages and shows the menu. Its balloons carry the app's
// icon, and Windows names the app beside them.
class TrayIcon final : public Balloons {
 public:
  // The window class and callback message, which the tests use to drive the icon.
  static constexpr const wchar_t* WINDOW_CLASS = L"TeskTrayWindow";
  static constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;

  static Result<std::unique_ptr<TrayIcon>> create(TrayIconDefinition definition, AppHandle app);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  Id show_balloon(const Balloon& balloon, std::function<void()> clicked, std::function<void()> dismissed) override;
  void withdraw_balloon(Id id) override;

 private:
  TrayIcon(TrayIconDefinition definition, AppHandle app) : definition_(std::move(definition)), app_(app) {}
  Status add();
  void show_menu();
  void balloon_clicked();
  void balloon_dismissed();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  TrayIconDefinition definition_;
  AppHandle app_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  Id balloon_ = 0;  // the balloon showing now, if any
  Id last_balloon_ = 0;
  std::function<void()> balloon_clicked_;
  std::function<void()> balloon_dismissed_;
};

}  // namespace tesk::platform::win32
