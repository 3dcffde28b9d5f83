#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"
#include "core/deep_link_facility.hpp"

namespace tesk::platform {

class SystemOpener;
using OpenerFactory = std::function<std::unique_ptr<SystemOpener>()>;

// What every backend's application is apart from its toolkit: the configuration, the
// facilities the shell registered, the windows by label, the dispatch of their events and
// the one-time setup step. A backend adds its event loop, its windows and its tray.
class ApplicationCore : public Application {
 public:
  ApplicationCore(ApplicationPlan plan, ShellConfig config, const OpenerFactory& make_opener);

  const ShellConfig& config() const final { return config_; }
  std::shared_ptr<Window> get_window(std::string_view label) final;
  DeepLinks* deep_links() final { return deep_links_.get(); }
  BrowserOpener* browser_opener() final { return opener_.get(); }

  // The plan registered the single-instance facility: a second copy hands off and ends.
  bool single_instance() const { return single_instance_; }
  // The process's own command line, read by the deep-link facility once at start-up.
  void take_command_line(const std::vector<std::string>& argv);
  // A second launch reached this copy: its link first, then the single-instance callback.
  void second_launch(const std::vector<std::string>& argv, const std::string& cwd);
  // Runs the shell's setup step, once; its error ends the process (run_application).
  Status run_setup();
  bool set_up() const { return setup_ran_; }

  // Called by the backend's windows.
  void window_event(Window& window, const WindowEvent& event);
  std::vector<std::string> window_labels() const;

 protected:
  Status add_window(const std::shared_ptr<Window>& window);
  bool has_window(std::string_view label) const { return windows_.contains(label); }
  // Takes the window out of the registry, so lookups no longer find it, and hands it back
  // for the backend to free once its toolkit is done with it.
  std::shared_ptr<Window> remove_window(std::string_view label);
  bool no_windows() const { return windows_.empty(); }
  // Every window, taken out of the registry (the application is ending).
  std::vector<std::shared_ptr<Window>> take_windows();

 private:
  ApplicationPlan plan_;
  ShellConfig config_;
  bool single_instance_ = false;
  SecondLaunchCallback on_second_launch_;
  std::unique_ptr<CommandLineDeepLinks> deep_links_;
  std::unique_ptr<BrowserOpener> opener_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  bool setup_ran_ = false;
};

}  // namespace tesk::platform
