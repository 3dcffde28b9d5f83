#pragma once

// A recording stand-in for the platform, for unit tests of the shell's own logic. Every
// request is appended to a log; failures can be injected per operation. Its windows keep the
// interface's contract like a real backend: URLs listed as unreachable fail to load, reported
// from the scheduled tasks as an engine reports later, and a local page shown for a failed
// load stands in for it.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk::platform::testing {

class FakeApplication;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeApplication& app, WindowBuilder builder);

  const std::string& label() const override { return label_; }
  AppHandle app() const override;
  Status show() override { return record("show"); }
  Status unminimize() override { return record("unminimize"); }
  Status set_focus() override { return record("set_focus"); }
  Status load_url(const url::Url& target) override;
  Status evaluate_script(std::string_view script) override { return record("evaluate_script " + std::string(script)); }
  Status reload() override;
  Status show_local_page(const url::Url& page) override;
  // The engine's side: a load of this URL started.
  void load(const std::string& href);

  WindowBuilder builder;
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;  // operation name -> error text

 private:
  Status record(std::string call);
  void report_failure(const std::string& href);
  FakeApplication& app_;
  std::string label_;
  std::string failing_;          // while a failed load is being reported
  std::string standing_in_for_;  // the failed URL a local page is shown in place of
};

class FakeBrowserOpener final : public BrowserOpener {
 public:
  void open_url(std::string url, Failed failed) override;
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

class FakeDeepLinks final : public DeepLinks {
 public:
  Result<std::optional<std::vector<url::Url>>> current() override;
  void on_open_url(OpenUrlHandler handler) override { handlers.push_back(std::move(handler)); }
  void raise(const std::vector<url::Url>& urls) {
    for (auto& h : handlers) h(urls);
  }
  std::optional<std::vector<url::Url>> links;
  std::optional<std::string> failure;
  std::vector<OpenUrlHandler> handlers;
};

class FakeApplication final : public Application {
 public:
  explicit FakeApplication(ShellConfig config) : config_(std::move(config)) {}

  const ShellConfig& config() const override { return config_; }
  Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  DeepLinks* deep_links() override { return has_deep_links ? &links : nullptr; }
  BrowserOpener* browser_opener() override { return has_opener ? &opener : nullptr; }
  Status build_tray(TrayIconDefinition tray) override;
  void exit(int status) override { exit_requests.push_back(status); }
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
    scheduled.push_back({delay, std::move(task)});
  }
  void on_network_available(std::function<void()> handler) override { network_handlers.push_back(std::move(handler)); }

  std::shared_ptr<FakeWindow> window(std::string_view label) const;
  void close_window(std::string_view label);

  FakeBrowserOpener opener;
  FakeDeepLinks links;
  bool has_opener = true;
  bool has_deep_links = true;
  std::optional<std::string> build_window_failure;
  std::optional<std::string> tray_failure;
  std::vector<TrayIconDefinition> trays;
  std::vector<int> exit_requests;
  std::vector<std::string> log;  // every window call, in order, as "label: call"
  struct Scheduled {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Scheduled> scheduled;  // tasks waiting for their time; a test runs them
  std::vector<std::function<void()>> network_handlers;
  std::set<std::string, std::less<>> unreachable;  // hrefs whose loads fail for the network
  // Runs the scheduled tasks, those they schedule included, until none is left.
  void run_scheduled();

 private:
  ShellConfig config_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
};

// What the fake run_application does: fail building with this error, or run the setup step
// and end the process (0, or 101 when setup fails) as the real platform does.
struct FakeRun {
  std::optional<Error> build_error;
};
FakeRun& fake_run();

}  // namespace tesk::platform::testing
