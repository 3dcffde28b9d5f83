// The program the Windows tests drive under Wine, where no WebView2 runtime can be installed:
// the Win32 backend with the product's configuration and a plain child window in place of the
// web view, set up the way the shell sets itself up (facilities, window, deep links, tray).
// What happens is appended as lines to the file named by TESK_TEST_LOG; TESK_TEST_OPEN_URL
// names a URL to hand to the browser opener once set up.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/embedded_assets.hpp"
#include "config/shell_config.hpp"
#include "content_view.hpp"
#include "window_contract.hpp"
#include "tesk/platform/local_content.hpp"
#include "unicode.hpp"

namespace {

using namespace tesk;
using namespace tesk::platform;

void log_line(const std::string& line) {
  const char* path = std::getenv("TESK_TEST_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// A URL under this path fails to load, as an unreachable service would.
constexpr std::string_view UNREACHABLE = "/unreachable";

// Stands in for the engine as far as the window's contract goes: every navigation commits
// at once, except one to an unreachable URL, which is reported failed.
class PlainView final : public win32::ContentView {
 public:
  explicit PlainView(const win32::ViewContext& context)
      : context_(context),
        child_(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, context.parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
  ~PlainView() override {
    if (failing_view == this) failing_view = nullptr;
    if (child_ != nullptr && IsWindow(child_)) DestroyWindow(child_);
  }
  void navigate(const std::string& href) override {
    SetWindowTextW(child_, win32::widen(href).c_str());
    log_line("navigate " + href);
    if (href.find(UNREACHABLE) != std::string::npos) {
      // Reported later, from the message loop, as the engine reports a navigation's end.
      failing_ = href;
      failing_view = this;
      SetTimer(nullptr, 0, 0, report_failure);
      return;
    }
    if (context_.committed) context_.committed();
  }
  void evaluate_script(std::string_view script) override { log_line("evaluate " + std::string(script)); }
  void reload() override { log_line("reload"); }
  void apply(WindowAction action) override { log_line("action " + std::to_string(static_cast<int>(action))); }
  void resize(const RECT& bounds) override {
    MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  }
  void focus() override {}

 private:
  static inline PlainView* failing_view = nullptr;
  static void CALLBACK report_failure(HWND, UINT, UINT_PTR id, DWORD) noexcept {
    KillTimer(nullptr, id);
    if (PlainView* view = std::exchange(failing_view, nullptr); view && view->context_.load_failed)
      view->context_.load_failed(LoadFailure{view->failing_, true, LoadError::network, std::nullopt});
  }

  std::string failing_;
  win32::ViewContext context_;
  HWND child_;
};

void surface(AppHandle app) {
  if (auto window = app->get_window("main")) {
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  }
}

Status setup(AppHandle app) {
  WindowBuilder builder;
  builder.definition = app->config().windows.front();
  if (auto built = app->build_window(std::move(builder)); !built) return std::unexpected(built.error());

  if (auto links = app->deep_links()->current(); links && *links)
    for (const auto& link : **links) log_line("startup-link " + std::string(link.href()));
  app->deep_links()->on_open_url([app](const std::vector<url::Url>& urls) {
    for (const auto& link : urls) {
      log_line("open-url " + std::string(link.href()));
      if (auto window = app->get_window("main")) (void)window->load_url(link);
    }
  });

  TrayIconDefinition tray;
  tray.id = "tesk-tray";
  tray.icon = *app->config().default_window_icon;
  tray.tooltip = "Tesk";
  tray.menu = {{"show", "Show Tesk", true, std::nullopt}, {"quit", "Quit Tesk", true, std::nullopt}};
  tray.menu_on_left_click = false;
  tray.on_menu_event = [](AppHandle handle, const MenuEvent& event) {
    log_line("menu " + event.id);
    if (event.id == "show") surface(handle);
    if (event.id == "quit") handle->exit(0);
  };
  if (auto built = app->build_tray(std::move(tray)); !built) return built;
  log_line("tray built");

  if (const char* target = std::getenv("TESK_TEST_OPEN_URL")) {
    app->browser_opener()->open_url(target, [](const Error& error) {
      log_line("open failed: " + error.message);
    });
    log_line("asked to open " + std::string(target));
  }
  log_line("ready");
  return {};
}

}  // namespace

int main() {
  auto config = build_shell_config(embedded_assets());
  if (!config) return 101;
  ApplicationPlan plan;
  plan.facilities.emplace_back(SingleInstanceFacility{
      [](AppHandle app, const std::vector<std::string>& argv, const std::string& cwd) {
        std::string line = "second-launch";
        for (std::size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
        log_line(line + " cwd=" + cwd);
        surface(app);
      }});
  plan.facilities.emplace_back(DeepLinkFacility{});
  plan.facilities.emplace_back(BrowserOpenerFacility{});
  plan.on_window_event = [](Window&, const WindowEvent& event) {
    if (const auto* focus = std::get_if<FocusChanged>(&event)) log_line(focus->focused ? "focused" : "unfocused");
  };
  plan.setup = setup;
  // The window's contract, the same rows as every backend runs.
  if (std::getenv("TESK_TEST_CONTRACT") != nullptr) {
    plan.setup = [](AppHandle app) -> Status {
      const auto unreachable = *url::Url::parse("https://www.tesk.app/unreachable/watchlist");
      if (auto built = contract::exercise_window_contract(app, unreachable, log_line); !built) return built;
      // Sent before the first load commits: no page could see it, so it never reaches the view.
      return app->get_window("main")->evaluate_script("early()");
    };
  }
  const RunFailure failure = win32::run_application_with(
      [](const win32::ViewContext& context) -> Result<std::unique_ptr<win32::ContentView>> {
        return std::make_unique<PlainView>(context);
      },
      std::move(plan), std::move(*config));
  std::fprintf(stderr, "failed to %s: %s\n", failure.stage == RunFailure::Stage::setup ? "set up" : "start",
               failure.error.message.c_str());
  return 101;
}
