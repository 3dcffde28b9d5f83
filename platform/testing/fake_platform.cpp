/*
 * Plays the platform in memory: windows, opener, links and tray show nothing, and calls return the
 * failures that have been set for them. A load of a URL listed as unreachable becomes a scheduled
 * task; run_scheduled carries it to the window's load-failed hook. A local page shown inside that
 * hook stands in for the failed URL, which a later reload tries again.
 */
#include "tesk/platform/testing/fake_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tesk/platform/local_content.hpp"

namespace tesk::platform::testing {

// label_ reads builder, since b has been moved from by then; builder must therefore be declared
// before label_.
FakeWindow::FakeWindow(FakeApplication& app, WindowBuilder b)
    : builder(std::move(b)), app_(app), label_(builder.definition.label) {}

AppHandle FakeWindow::app() const { return AppHandle(app_); }

Status FakeWindow::load_url(const url::Url& target) {
  auto status = record("load_url " + std::string(target.href()));
  if (status) {
    standing_in_for_.clear();
    load(std::string(target.href()));
  }
  return status;
}

Status FakeWindow::reload() {
  auto status = record("reload");
  // Emptied before the retry: if the load fails again, the hook has to show a local page anew.
  // With nothing stood in for, a reload is only recorded.
  if (status && !standing_in_for_.empty()) load(std::exchange(standing_in_for_, {}));
  return status;
}

Status FakeWindow::show_local_page(const url::Url& page) {
  if (auto status = record("show_local_page " + std::string(page.href())); !status) return status;
  if (!is_local_content(page)) return fail("not a page of the local content: " + std::string(page.href()));
  if (serve_local_content(app_.config().local_content.assets, page.path()).status != 200)
    return fail("no embedded page at " + std::string(page.href()));
  // Empty unless on_load_failed is running, so a page shown at another time stands in for nothing.
  standing_in_for_ = failing_;
  return {};
}

void FakeWindow::load(const std::string& href) {
  if (!app_.unreachable.contains(href)) return;
  app_.schedule(std::chrono::milliseconds(0), [this, href] { report_failure(href); });
}

void FakeWindow::report_failure(const std::string& href) {
  if (!builder.on_load_failed) return;
  failing_ = href;
  LoadFailure failure;
  failure.uri = href;
  failure.error = LoadError::network;
  builder.on_load_failed(failure);
  failing_.clear();
}

Status FakeWindow::record(std::string call) {
  const std::string name = call.substr(0, call.find(' '));
  app_.log.push_back(label_ + ": " + call);
  calls.push_back(std::move(call));
  if (const auto it = failures.find(name); it != failures.end()) return fail(it->second);
  return {};
}

void FakeBrowserOpener::open_url(std::string url, Failed failed) {
  opened.push_back(url);
  if (failure && failed) failed(Error{*failure});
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
  // Registered and logged before the first load starts; the map and the caller share ownership.
  windows_.emplace(label, window);
  log.push_back(label + ": built");
  window->load(std::string(window->builder.definition.start_url.href()));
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

void FakeApplication::run_scheduled() {
  while (!scheduled.empty()) {
    // Taken off the queue before it runs, because a task may schedule more. Those run in this same
    // loop, in queue order and without waiting for their delays.
    auto task = std::move(scheduled.front().task);
    scheduled.erase(scheduled.begin());
    if (task) task();
  }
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
  // The last requested status wins: requests 2 then 5 exit with 5. std::exit does not destroy app.
  std::exit(app.exit_requests.empty() ? 0 : app.exit_requests.back());
}

}  // namespace tesk::platform
