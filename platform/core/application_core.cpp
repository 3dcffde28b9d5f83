/*
 * Turns the plan's facilities into members at construction, then routes launches, window events
 * and setup to them. A facility that was not registered leaves its member empty, and the methods
 * test for that before each use. The window map shares ownership of the windows: add_window puts
 * one in, while remove_window and take_windows hand the map's share back to the caller. The
 * callbacks get an AppHandle made from this object.
 */
#include "core/application_core.hpp"

#include "core/opener_check.hpp"

namespace tesk::platform {
namespace {

// Joins several lambdas into one visitor, so overload resolution picks the branch by facility
// type. A facility type without a lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

ApplicationCore::ApplicationCore(ApplicationPlan plan, ShellConfig config, const OpenerFactory& make_opener)
    : plan_(std::move(plan)), config_(std::move(config)) {
  for (const Facility& facility : plan_.facilities) {
    std::visit(Overloaded{
                   [&](const SingleInstanceFacility& f) {
                     single_instance_ = true;
                     on_second_launch_ = f.on_second_launch;
                   },
                   [&](const DeepLinkFacility&) {
                     std::vector<std::string> schemes;
                     // Without a deep-link section in the configuration the list stays empty, and
                     // the facility then matches no link.
                     if (config_.facilities.deep_link) schemes = config_.facilities.deep_link->desktop_schemes;
                     deep_links_ = std::make_unique<CommandLineDeepLinks>(std::move(schemes));
                   },
                   [&](const BrowserOpenerFacility&) { opener_ = checked_opener(make_opener()); },
               },
               facility);
  }
}

std::shared_ptr<Window> ApplicationCore::get_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void ApplicationCore::take_command_line(const std::vector<std::string>& argv) {
  if (deep_links_) deep_links_->handle_arguments(argv);
}

void ApplicationCore::second_launch(const std::vector<std::string>& argv, const std::string& cwd) {
  // Links go first, so the callback already finds the new link as the current one.
  if (deep_links_) deep_links_->handle_arguments(argv);
  if (on_second_launch_) on_second_launch_(AppHandle(*this), argv, cwd);
}

Status ApplicationCore::run_setup() {
  if (setup_ran_) return {};
  // Set before the step runs, so a call made from inside it, or after it failed, does not run it
  // again; such a call returns success.
  setup_ran_ = true;
  if (!plan_.setup) return {};
  return plan_.setup(AppHandle(*this));
}

void ApplicationCore::window_event(Window& window, const WindowEvent& event) {
  if (plan_.on_window_event) plan_.on_window_event(window, event);
}

std::vector<std::string> ApplicationCore::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Status ApplicationCore::add_window(const std::shared_ptr<Window>& window) {
  const std::string& label = window->label();
  // Checked first because emplace would leave the existing window in place without reporting it.
  if (windows_.contains(label)) return fail("a window labelled '" + label + "' already exists");
  windows_.emplace(label, window);
  return {};
}

std::shared_ptr<Window> ApplicationCore::remove_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  // The pointer is moved out before the erase, so dropping the entry does not destroy the window.
  auto window = std::move(it->second);
  windows_.erase(it);
  return window;
}

std::vector<std::shared_ptr<Window>> ApplicationCore::take_windows() {
  std::vector<std::shared_ptr<Window>> all;
  for (auto& [label, window] : windows_) all.push_back(std::move(window));
  windows_.clear();
  return all;
}

}  // namespace tesk::platform
