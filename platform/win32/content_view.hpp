#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "balloons.hpp"
#include "core/application_core.hpp"
#include "core/key_map.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// What fills a window's client area: the WebView2 web view in the program, a plain child
// window in the test program that drives everything else under Wine.
class ContentView {
 public:
  virtual ~ContentView() = default;
  // Starts a top-level navigation (the view may queue it until it is ready).
  virtual void navigate(const std::string& href) = 0;
  virtual void evaluate_script(std::string_view script) = 0;
  // Reloads the top-level document in place.
  virtual void reload() = 0;
  // Loads again the page a local page stands in for; a view that holds the failed load's own
  // history entry goes back to it, adding no entry.
  virtual void return_to(const std::string& failed) { navigate(failed); }
  // Does what a key or a mouse button asks of the window: reload, history, quit.
  virtual void apply(WindowAction action) = 0;
  // A mouse side button's command reached the window (back or forward), which the engine may
  // have acted on by itself too.
  virtual void side_button(WindowAction action) { apply(action); }
  // The window was minimized (false) or shown again (true).
  virtual void set_shown(bool) {}
  virtual void resize(const RECT& bounds) = 0;
  virtual void focus() = 0;
};

// Everything a view needs from the application to build itself.
struct ViewContext {
  HWND parent = nullptr;
  const ShellConfig* config = nullptr;
  ApplicationCore* app = nullptr;  // the running application: its windows and facilities
  WindowBuilder* builder = nullptr;  // hooks and scripts; lives as long as the window
  // Reports a failed top-level load through the window, which knows what a local page shown
  // during the report stands in for. Set by the window.
  std::function<void(const LoadFailure&)> load_failed;
  // The first top-level document has committed: scripts have a page to run in. Set by the window.
  std::function<void()> committed;
  // The view could not be made after all (its creation completes later, from the message
  // loop): the application ends as when its setup fails. Set by the window.
  std::function<void(Error)> setup_failed;
  // Runs a task from the message loop after `delay`, never from inside the caller. Set by the window.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> later;
  // The page shows an element full screen (a video), or no longer does. Set by the window.
  std::function<void(bool)> full_screen;
  // The user asked the application to quit (its key). Set by the window.
  std::function<void()> quit;
  // Where the view's notices show (the application's tray icon); none in a test's view.
  Balloons* balloons = nullptr;
  // The user clicked one of the view's notices: the window comes to the front. Set by the window.
  std::function<void()> notification_activated;
};

using ContentViewFactory = std::function<Result<std::unique_ptr<ContentView>>(const ViewContext& context)>;

struct UpdateSettings;

// Builds the application with this kind of view and runs it (see run_application); with
// `updates`, the program keeps itself current as those settings say.
RunFailure run_application_with(ContentViewFactory views, ApplicationPlan plan, ShellConfig config,
                                const UpdateSettings* updates = nullptr);

}  // namespace tesk::platform::win32
