#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "tesk/platform/application.hpp"
#include "tesk/platform/deep_link_facility.hpp"

namespace tesk::platform::gtk {

class WebWindow;
class GioBrowserOpener;
class NetworkWatch;
class StatusNotifierItem;

// The application on GTK: a GApplication unique on the session bus (so a second launch hands
// its command line to the first), one shared web context, and the windows by label.
class GtkShellApplication final : public Application {
 public:
  GtkShellApplication(ApplicationPlan plan, ShellConfig config);
  ~GtkShellApplication() override;

  const ShellConfig& config() const override { return config_; }
  Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  DeepLinks* deep_links() override;
  BrowserOpener* browser_opener() override;
  Status build_tray(TrayIconDefinition tray) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;  // network_watch.cpp
  void on_network_available(std::function<void()> handler) override;                   // network_watch.cpp
  void exit(int status) override;

  // Runs the GApplication; returns the build error, or nothing once the loop has run.
  std::optional<Error> run(int argc, char** argv);
  int exit_status() const { return exit_status_; }

  std::vector<std::string> window_labels() const;

  // Called by windows.
  void window_event(WebWindow& window, const WindowEvent& event);
  void window_destroyed(const std::string& label);

 private:
  static void on_startup(GApplication* app, gpointer self) noexcept;
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer self) noexcept;
  void handle_command_line(GApplicationCommandLine* cmdline);
  WebKitWebContext* web_context();

  ApplicationPlan plan_;
  ShellConfig config_;
  GObjectPtr<GApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<CommandLineDeepLinks> deep_links_;
  std::unique_ptr<GioBrowserOpener> opener_;
  std::unique_ptr<NetworkWatch> network_watch_;
  std::unique_ptr<StatusNotifierItem> tray_;
  SecondLaunchCallback on_second_launch_;
  std::optional<Error> build_error_;
  bool setup_done_ = false;
  int exit_status_ = 0;
};

}  // namespace tesk::platform::gtk
