#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "balloons.hpp"
#include "content_view.hpp"
#include "core/application_core.hpp"

namespace tesk::platform::win32 {

class Win32Window;
class SingleInstance;
class TrayIcon;
class NetworkWatch;
class MainThreadNotices;
class Updater;
struct UpdateSettings;

// The application on Windows: a message loop on the main thread, the single-instance
// window, thread timers and the tray icon, whose balloons carry the windows' notices.
// Windows, facilities and setup are the core's.
class Win32ShellApplication final : public ApplicationCore, public Balloons {
 public:
  Win32ShellApplication(ContentViewFactory views, ApplicationPlan plan, ShellConfig config,
                        const UpdateSettings* updates = nullptr);
  ~Win32ShellApplication() override;

  Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) override;
  Status build_tray(TrayIconDefinition tray) override;
  void exit(int status) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  void on_network_available(std::function<void()> handler) override;
  // Through the tray icon; nothing shows while there is none.
  Id show_balloon(const Balloon& balloon, std::function<void()> clicked, std::function<void()> dismissed) override;
  void withdraw_balloon(Id id) override;

  // Starts the facilities, runs setup and the message loop; returns why it could not run,
  // or nothing once the process is to end with exit_status().
  std::optional<RunFailure> run();
  int exit_status() const { return exit_status_; }

  // Ends the loop, and run() returns this failure: a window's web view, whose creation
  // completes after setup has returned, could not be made.
  void fail_setup(Error error);

  // Called by a window whose native window has gone.
  void window_destroyed(const std::string& label);

 private:
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) noexcept;
  void network_changed();
  void start_updates();
  void announce_update();

  ContentViewFactory views_;
  DWORD main_thread_ = 0;
  std::vector<std::shared_ptr<Window>> closed_;  // freed once their messages are done
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<TrayIcon> tray_;
  std::map<UINT_PTR, std::function<void()>> timers_;  // scheduled tasks by timer id
  std::unique_ptr<MainThreadNotices> notices_;   // other threads' notices, from run() on
  std::function<void()> on_network_available_;
  std::unique_ptr<NetworkWatch> network_watch_;  // while a handler wants to know
  const UpdateSettings* update_settings_ = nullptr;  // none: this program does not update itself
  std::unique_ptr<Updater> updater_;
  int exit_status_ = 0;
  std::optional<RunFailure> failure_;  // set when setup fails after it returned
};

// The process's arguments as UTF-8, read from the wide command line (argv[0] first).
std::vector<std::string> command_line_arguments();

}  // namespace tesk::platform::win32
