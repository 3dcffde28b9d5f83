#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content_view.hpp"
#include "tesk/platform/application.hpp"
#include "core/deep_link_facility.hpp"

namespace tesk::platform::win32 {

class Win32Window;
class ShellBrowserOpener;
class SingleInstance;
class TrayIcon;
struct HandOff;

// The application on Windows: a message loop on the main thread, the windows by label, the
// facilities in registration order and the tray icon.
class Win32ShellApplication final : public Application {
 public:
  Win32ShellApplication(ContentViewFactory views, ApplicationPlan plan, ShellConfig config);
  ~Win32ShellApplication() override;

  const ShellConfig& config() const override { return config_; }
  Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  DeepLinks* deep_links() override;
  BrowserOpener* browser_opener() override;
  Status build_tray(TrayIconDefinition tray) override;
  void exit(int status) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  void on_network_available(std::function<void()> handler) override;

  // Starts the facilities, runs setup and the message loop; returns the build error, or
  // nothing once the process is to end with exit_status().
  std::optional<Error> run();
  int exit_status() const { return exit_status_; }

  // Called by windows.
  void window_event(Win32Window& window, const WindowEvent& event);
  void window_destroyed(const std::string& label);

 private:
  void second_launch(const HandOff& hand_off);
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) noexcept;

  ContentViewFactory views_;
  ApplicationPlan plan_;
  ShellConfig config_;
  DWORD main_thread_ = 0;
  std::map<std::string, std::shared_ptr<Win32Window>, std::less<>> windows_;
  std::vector<std::shared_ptr<Win32Window>> closed_;  // freed once their messages are done
  std::unique_ptr<SingleInstance> single_instance_;
  SecondLaunchCallback on_second_launch_;
  std::unique_ptr<CommandLineDeepLinks> deep_links_;
  std::unique_ptr<ShellBrowserOpener> opener_;
  std::unique_ptr<TrayIcon> tray_;
  std::map<UINT_PTR, std::function<void()>> timers_;  // scheduled tasks by timer id
  std::function<void()> on_network_available_;
  int exit_status_ = 0;
};

// The process's arguments as UTF-8, read from the wide command line (argv[0] first).
std::vector<std::string> command_line_arguments();

}  // namespace tesk::platform::win32
