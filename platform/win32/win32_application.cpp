#include "win32_application.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "browser_opener.hpp"
#include "main_window.hpp"
#include "single_instance.hpp"
#include "tray_icon.hpp"
#include "unicode.hpp"
#include "core/deep_link_facility.hpp"

namespace tesk::platform::win32 {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Standard error exists only when the starter attached or redirected it; otherwise the
// write fails and the line is dropped.
void write_line(const std::string& line) noexcept {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void use_per_monitor_dpi() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; Windows before 10 1703 keeps the system's.
  if (set_context != nullptr) set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));
}

std::string current_directory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, path.data());
  path.resize(written);
  return narrow(path);
}

// Thread timers carry no window to find their application by; there is one per process.
Win32ShellApplication* running_application = nullptr;

}  // namespace

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  for (int i = 0; i < count; ++i) argv.push_back(narrow(wide[i]));
  LocalFree(wide);
  return argv;
}

Win32ShellApplication::Win32ShellApplication(ContentViewFactory views, ApplicationPlan plan, ShellConfig config)
    : views_(std::move(views)), plan_(std::move(plan)), config_(std::move(config)) {}

Win32ShellApplication::~Win32ShellApplication() {
  tray_.reset();  // the icon leaves the notification area with the process
  auto windows = std::move(windows_);
  windows.clear();
  closed_.clear();
}

std::optional<Error> Win32ShellApplication::run() {
  main_thread_ = GetCurrentThreadId();
  running_application = this;
  use_per_monitor_dpi();
  // The web view's COM objects live in a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error{"cannot initialise COM: " + system_message(static_cast<unsigned long>(com))};

  const std::vector<std::string> argv = command_line_arguments();
  for (const Facility& facility : plan_.facilities) {
    std::optional<Error> error;
    bool handed_off = false;
    std::visit(Overloaded{
                   [&](const SingleInstanceFacility& f) {
                     on_second_launch_ = f.on_second_launch;
                     single_instance_ = std::make_unique<SingleInstance>(config_.identity.identifier);
                     // A copy that cannot be reached leaves this one to start as usual.
                     if (single_instance_->another_copy_runs() &&
                         single_instance_->hand_off(HandOff{argv, current_directory()})) {
                       handed_off = true;
                       return;
                     }
                     if (!single_instance_->listen([this](const HandOff& h) { second_launch(h); }))
                       error = Error{"cannot listen for a second launch: " + system_message(GetLastError())};
                   },
                   [&](const DeepLinkFacility&) {
                     std::vector<std::string> schemes;
                     if (config_.facilities.deep_link) schemes = config_.facilities.deep_link->desktop_schemes;
                     deep_links_ = std::make_unique<CommandLineDeepLinks>(std::move(schemes));
                     deep_links_->handle_arguments(argv);
                   },
                   [&](const BrowserOpenerFacility&) { opener_ = std::make_unique<ShellBrowserOpener>(); },
               },
               facility);
    if (error) return error;
    if (handed_off) {
      exit_status_ = 0;
      return std::nullopt;
    }
  }

  if (plan_.setup) {
    auto status = plan_.setup(AppHandle(*this));
    if (!status) {
      write_line("failed to set up the Tesk desktop shell: " + status.error().message + "\n");
      exit_status_ = 101;
      return std::nullopt;
    }
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    closed_.clear();
  }
  return std::nullopt;
}

void Win32ShellApplication::second_launch(const HandOff& hand_off) {
  // Its link first, then the single-instance callback.
  if (deep_links_) deep_links_->handle_arguments(hand_off.argv);
  if (on_second_launch_) on_second_launch_(AppHandle(*this), hand_off.argv, hand_off.cwd);
}

Result<std::shared_ptr<Window>> Win32ShellApplication::build_window(WindowBuilder builder) {
  const std::string label = builder.definition.label;
  if (windows_.contains(label)) return fail("a window labelled '" + label + "' already exists");
  auto window = Win32Window::create(*this, std::move(builder), views_);
  if (!window) return std::unexpected(window.error());
  windows_.emplace(label, *window);
  return std::shared_ptr<Window>(*window);
}

std::shared_ptr<Window> Win32ShellApplication::get_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

DeepLinks* Win32ShellApplication::deep_links() { return deep_links_.get(); }

BrowserOpener* Win32ShellApplication::browser_opener() { return opener_.get(); }

Status Win32ShellApplication::build_tray(TrayIconDefinition tray) {
  if (tray_) return fail("a tray icon already exists");
  auto icon = TrayIcon::create(std::move(tray), AppHandle(*this));
  if (!icon) return std::unexpected(icon.error());
  tray_ = std::move(*icon);
  return {};
}

void Win32ShellApplication::exit(int status) {
  exit_status_ = status;
  // Ends the loop; if the message cannot be posted, the process ends here.
  if (!PostThreadMessageW(main_thread_, WM_QUIT, static_cast<WPARAM>(status), 0)) {
    tray_.reset();
    std::exit(status);
  }
}

void Win32ShellApplication::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  const auto ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM,
                                                                               USER_TIMER_MAXIMUM));
  const UINT_PTR id = SetTimer(nullptr, 0, ms, on_timer);
  if (id != 0) timers_.emplace(id, std::move(task));
}

void CALLBACK Win32ShellApplication::on_timer(HWND, UINT, UINT_PTR id, DWORD) noexcept {
  KillTimer(nullptr, id);
  Win32ShellApplication* app = running_application;
  if (app == nullptr) return;
  const auto it = app->timers_.find(id);
  if (it == app->timers_.end()) return;
  auto task = std::move(it->second);
  app->timers_.erase(it);
  try {
    if (task) task();
  } catch (...) {
  }
}

// The network's coming back is not watched on Windows yet: the scheduled re-checks alone
// bring the window back.
void Win32ShellApplication::on_network_available(std::function<void()> handler) {
  on_network_available_ = std::move(handler);
}

void Win32ShellApplication::window_event(Win32Window& window, const WindowEvent& event) {
  if (plan_.on_window_event) plan_.on_window_event(window, event);
}

void Win32ShellApplication::window_destroyed(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  closed_.push_back(std::move(it->second));  // its window procedure is still running
  windows_.erase(it);
  if (windows_.empty()) PostQuitMessage(exit_status_);  // the last window ends the loop
}

Error run_application_with(ContentViewFactory views, ApplicationPlan plan, ShellConfig config) {
  int status = 0;
  {
    Win32ShellApplication app(std::move(views), std::move(plan), std::move(config));
    if (auto error = app.run()) return *error;
    status = app.exit_status();
  }
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace tesk::platform::win32
