#include "tesk/platform/testing/fake_platform.hpp"

#include <cstdio>
#include <cstdlib>

namespace tesk::platform::testing {

FakeWindow::FakeWindow(FakeApplication& app, WindowBuilder b)
    : builder(std::move(b)), app_(app), label_(builder.definition.label) {}

AppHandle FakeWindow::app() const { return AppHandle(app_); }

Status FakeWindow::record(std::string call) {
  const std::string name = call.substr(0, call.find(' '));
  app_.log.push_back(label_ + ": " + call);
  calls.push_back(std::move(call));
  if (const auto it = failures.find(name); it != failures.end()) return fail(it->second);
  return {};
}

Status FakeBrowserOpener::open_url(std::string url) {
  opened.push_back(url);
  if (failure) return fail(*failure);
  return {};
}

Result<std::optional<std::vector<url::Url>>> FakeDeepLinks::current() {
  if (failure) return fail(*failure);
  return links;
}

Result<std::shared_ptr<Window>> FakeApplication::build_window(WindowBuilder builder) {
  if (build_window_failure) return fail(*build_window_failure);
  const std::string label = builder.definition.label;
  if (windows_.contains(label)) return fail("a window labelled '" + label + "' already exists");
  auto window = std::make_shared<FakeWindow>(*this, std::move(builder));
  windows_.emplace(label, window);
  log.push_back(label + ": built");
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> FakeApplication::get_window(std::string_view label) { return window(label); }

std::shared_ptr<FakeWindow> FakeApplication::window(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeApplication::close_window(std::string_view label) {
  if (const auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

Status FakeApplication::build_tray(TrayIconDefinition tray) {
  if (tray_failure) return fail(*tray_failure);
  trays.push_back(std::move(tray));
  return {};
}

FakeRun& fake_run() {
  static FakeRun run;
  return run;
}

}  // namespace tesk::platform::testing

namespace tesk::platform {

RunFailure run_application(ApplicationPlan plan, ShellConfig config, int /*argc*/, char** /*argv*/) {
  if (auto& run = testing::fake_run(); run.build_error) return {RunFailure::Stage::build, *run.build_error};
  testing::FakeApplication app(std::move(config));
  if (plan.setup) {
    if (auto status = plan.setup(AppHandle(app)); !status) return {RunFailure::Stage::setup, status.error()};
  }
  std::fflush(stderr);
  std::exit(app.exit_requests.empty() ? 0 : app.exit_requests.back());
}

}  // namespace tesk::platform
