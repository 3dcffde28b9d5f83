#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "core/activation_token.hpp"
#include "core/application_core.hpp"
#include "desktop_notifications.hpp"
#include "gobject_ptr.hpp"

namespace tesk::platform::gtk {

class NetworkWatch;
class StatusNotifierItem;

// The application on GTK: a GApplication unique on the session bus (so a second launch hands
// its command line to the first), one shared web context, the tray, the main loop's timers
// and the network watch. Windows, facilities and setup are the core's.
class GtkShellApplication final : public ApplicationCore {
 public:
  GtkShellApplication(ApplicationPlan plan, ShellConfig config);
  ~GtkShellApplication() override;

  Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) override;
  Status build_tray(TrayIconDefinition tray) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;  // main_loop.cpp
  void on_network_available(std::function<void()> handler) override;                   // main_loop.cpp
  void exit(int status) override;

  // Runs the GApplication; returns why it could not run, or nothing once the loop has run.
  std::optional<RunFailure> run(int argc, char** argv);
  int exit_status() const { return exit_status_; }

  // Called by a window whose native window has gone.
  void window_destroyed(const std::string& label);
  // The desktop notification service, shared by the windows and their downloads.
  DesktopNotifier& notifier() { return notifier_; }
  // The token the event being handled gives the window it brings to the front, if any.
  ActivationTokens& activation() { return activation_; }

 private:
  static void on_startup(GApplication* app, gpointer self) noexcept;
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer self) noexcept;
  void handle_command_line(GApplicationCommandLine* cmdline);
  WebKitWebContext* web_context();

  GObjectPtr<GApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<NetworkWatch> network_watch_;
  std::unique_ptr<StatusNotifierItem> tray_;
  ActivationTokens activation_;
  DesktopNotifier notifier_{config(), activation_};
  std::optional<RunFailure> failure_;
  int exit_status_ = 0;
  bool started_by_launcher_ = false;
};

}  // namespace tesk::platform::gtk
