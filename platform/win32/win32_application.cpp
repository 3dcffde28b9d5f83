/*
 * Keeps the shell on one thread's message loop: run() readies the notices and COM, hands the
 * launch to a copy already running if there is one, runs setup and then dispatches messages until
 * WM_QUIT. Later work reaches that loop as a timer task from schedule() or as a notice that
 * becomes network_changed() or announce_update(). exit(), fail_setup() and the closing of the last
 * window end it by posting WM_QUIT, with the outcome left in exit_status_ or failure_.
 * run_application_with() turns that outcome into a returned failure or the end of the process.
 */
#include "win32_application.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "browser_opener.hpp"
#include "diagnostic_log.hpp"
#include "main_thread_notices.hpp"
#include "network_watch.hpp"
#include "core/running_copy.hpp"
#include "win32_window.hpp"
#include "single_instance.hpp"
#include "tray_icon.hpp"
#include "unicode.hpp"
#include "updates/updater.hpp"

namespace tesk::platform::win32 {
namespace {

// The first call counts the terminating null and the second does not, so the resize drops it: for
// C:\Tesk they return 8 and 7. A failed second call returns 0 and gives an empty string.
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

Win32ShellApplication::Win32ShellApplication(ContentViewFactory views, ApplicationPlan plan, ShellConfig config,
                                             const UpdateSettings* updates)
    : ApplicationCore(std::move(plan), std::move(config), [this] {
        return std::make_unique<ShellSystemOpener>(
            [this](std::function<void()> task) { schedule(std::chrono::milliseconds(0), std::move(task)); });
      }),
      views_(std::move(views)),
      update_settings_(updates) {
  // this-> reaches the core's config(); the plain name is the parameter, already moved from.
  keep_diagnostic_log(this->config().identity.identifier);
}

Win32ShellApplication::~Win32ShellApplication() {
  tray_.reset();  // the icon leaves the notification area with the process
  // Done in the body, while this class's members still exist for whatever the windows call as they
  // go.
  take_windows().clear();
  closed_.clear();
}

std::optional<RunFailure> Win32ShellApplication::run() {
  main_thread_ = GetCurrentThreadId();
  running_application = this;
  notices_ = MainThreadNotices::create([this](MainThreadNotices::Notice notice) {
    if (notice == MainThreadNotices::Notice::network_changed) network_changed();
    if (notice == MainThreadNotices::Notice::update_ready) announce_update();
  });
  if (!notices_)
    return RunFailure{RunFailure::Stage::build, Error{"cannot make the window for notices: " + system_message(GetLastError())}};
  // The web view's COM objects live in a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already initialised in this mode, passes; a thread in another apartment
  // mode fails here.
  if (FAILED(com))
    return RunFailure{RunFailure::Stage::build,
                      Error{"cannot initialise COM: " + system_message(static_cast<unsigned long>(com))}};

  const std::vector<std::string> argv = command_line_arguments();
  if (single_instance()) {
    single_instance_ = std::make_unique<SingleInstance>(config().identity.identifier);
    // A copy that has gone meanwhile leaves this one to start as usual; one that does not
    // answer in time ends this launch with a report.
    if (single_instance_->another_copy_runs()) {
      auto handed = single_instance_->hand_off(HandOff{argv, current_directory()}, RUNNING_COPY_ANSWER_LIMIT);
      if (!handed) return RunFailure{RunFailure::Stage::build, handed.error()};
      // The running copy took the launch, so this one ends with status 0 before its own setup. On
      // false it goes on to listen.
      if (*handed) {
        exit_status_ = 0;
        return std::nullopt;
      }
    }
    if (!single_instance_->listen([this](const HandOff& h) { second_launch(h.argv, h.cwd); }))
      return RunFailure{RunFailure::Stage::build,
                        Error{"cannot listen for a second launch: " + system_message(GetLastError())}};
  }
  take_command_line(argv);
  if (auto status = run_setup(); !status) return RunFailure{RunFailure::Stage::setup, status.error()};
  start_updates();

  MSG message;
  // The comparison ends the loop both on WM_QUIT, which gives 0, and on an error, which gives -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    // Reached only when the outermost dispatch has returned; a modal loop inside a handler does
    // not free windows whose procedures are still on the stack.
    closed_.clear();
  }
  // Quitting, by the tray's "Quit Tesk" or the window's close: a waiting installer starts now.
  if (updater_ && !failure_) updater_->quit();
  updater_.reset();
  return failure_;
}

void Win32ShellApplication::start_updates() {
  if (update_settings_ == nullptr) return;
  // The raw pointer holds because notices_ is declared before updater_ and so destroyed after it;
  // the same order covers network_watch_. Keep it when moving members.
  updater_ = Updater::start(*update_settings_, config().identity, [notices = notices_.get()] {
    notices->post(MainThreadNotices::Notice::update_ready);
  });
}

void Win32ShellApplication::announce_update() {
  if (!updater_) return;
  const auto installer = updater_->waiting();
  if (!installer) return;
  show_balloon(Balloon{config().identity.product_name,
                       "Tesk " + installer->version + " is ready. It will be installed the next time you quit Tesk."},
               {}, {});
}

// The label is checked before Win32Window::create, so a duplicate fails without a window being
// made.
Result<std::shared_ptr<Window>> Win32ShellApplication::build_window(WindowBuilder builder) {
  if (has_window(builder.definition.label))
    return fail("a window labelled '" + builder.definition.label + "' already exists");
  auto window = Win32Window::create(*this, std::move(builder), views_);
  if (!window) return std::unexpected(window.error());
  if (auto added = add_window(*window); !added) return std::unexpected(added.error());
  return std::shared_ptr<Window>(*window);
}

Balloons::Id Win32ShellApplication::show_balloon(const Balloon& balloon, std::function<void()> clicked,
                                                 std::function<void()> dismissed) {
  // Without a tray icon the id is 0 and neither callback is ever called.
  return tray_ ? tray_->show_balloon(balloon, std::move(clicked), std::move(dismissed)) : 0;
}

void Win32ShellApplication::withdraw_balloon(Id id) {
  if (tray_) tray_->withdraw_balloon(id);
}

Status Win32ShellApplication::build_tray(TrayIconDefinition tray) {
  if (tray_) return fail("a tray icon already exists");
  auto icon = TrayIcon::create(std::move(tray), AppHandle(*this));
  if (!icon) return std::unexpected(icon.error());
  // Stored only on success: after a failed creation build_tray may be called again.
  tray_ = std::move(*icon);
  return {};
}

void Win32ShellApplication::exit(int status) {
  // Set before the loop ends because run() ignores WM_QUIT's own value; after exit(3), a last
  // window closing posts 3 as well.
  exit_status_ = status;
  // Ends the loop, modal loops first ("Do not post the WM_QUIT message using the PostMessage
  // function; use PostQuitMessage"). Every handler that asks runs on the main thread.
  PostQuitMessage(status);
}

void Win32ShellApplication::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  // A delay of 0, or a negative one, becomes USER_TIMER_MINIMUM, 10 ms, so a task never runs
  // inside schedule() itself.
  const auto ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM,
                                                                               USER_TIMER_MAXIMUM));
  // A timer without a window belongs to the calling thread, so this must be called on the thread
  // that runs the loop.
  const UINT_PTR id = SetTimer(nullptr, 0, ms, on_timer);
  if (id != 0) timers_.emplace(id, std::move(task));
}

void CALLBACK Win32ShellApplication::on_timer(HWND, UINT, UINT_PTR id, DWORD) noexcept {
  // Windows timers repeat until killed, while a scheduled task runs once.
  KillTimer(nullptr, id);
  Win32ShellApplication* app = running_application;
  if (app == nullptr) return;
  const auto it = app->timers_.find(id);
  if (it == app->timers_.end()) return;
  // Taken out of the map before it runs, since the task may call schedule() again: the killed
  // timer's id can be reused, and emplace would not replace an entry still there.
  auto task = std::move(it->second);
  app->timers_.erase(it);
  // An exception leaving this noexcept callback would end the process.
  try {
    if (task) task();
  } catch (...) {
  }
}

// A change of the interfaces may be the network coming back: the handler checks again. The
// scheduled re-checks still run where the system reports nothing.
void Win32ShellApplication::on_network_available(std::function<void()> handler) {
  on_network_available_ = std::move(handler);
  // One watch serves every later handler, which just replaces the one before. Before run() has
  // made notices_, the handler is only stored.
  if (!network_watch_ && notices_)
    network_watch_ = NetworkWatch::start(
        [notices = notices_.get()] { return notices->post(MainThreadNotices::Notice::network_changed); });
}

void Win32ShellApplication::network_changed() {
  if (network_watch_) network_watch_->taken();
  try {
    if (on_network_available_) on_network_available_();
  } catch (...) {
  }
}

void Win32ShellApplication::fail_setup(Error error) {
  // The first failure is the one run() returns; later ones neither replace it nor post again.
  if (failure_) return;
  failure_ = RunFailure{RunFailure::Stage::setup, std::move(error)};
  PostQuitMessage(0);
}

void Win32ShellApplication::window_destroyed(const std::string& label) {
  auto window = remove_window(label);
  if (!window) return;
  closed_.push_back(std::move(window));  // its window procedure is still running
  // Asked after the removal above, so the window now closing no longer counts.
  if (no_windows()) PostQuitMessage(exit_status_);  // the last window ends the loop
}

RunFailure run_application_with(ContentViewFactory views, ApplicationPlan plan, ShellConfig config,
                                const UpdateSettings* updates) {
  int status = 0;
  {
    // The inner block ends the application's life before std::exit, which does not destroy local
    // objects: without it the destructor would not run and the tray icon would not be removed
    // there.
    Win32ShellApplication app(std::move(views), std::move(plan), std::move(config), updates);
    if (auto failure = app.run()) return *failure;
    status = app.exit_status();
  }
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace tesk::platform::win32
