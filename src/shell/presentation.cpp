#include "shell/presentation.hpp"

#include "config/shell_config.hpp"

namespace tesk {

void show_main_window(platform::AppHandle app) {
  auto window = app->get_window(MAIN_WINDOW_LABEL);
  if (!window) return;
  // Each step runs even when the one before it failed; failures stay silent.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
  // A notification clicked on the desktop brings the user back to the app.
  if (std::holds_alternative<platform::NotificationActivated>(event)) return show_main_window(window.app());
  const auto* focus = std::get_if<platform::FocusChanged>(&event);
  if (focus == nullptr || !focus->focused) return;
  // Whichever window reported the focus, the page to tell is the main window's.
  if (auto main = window.app()->get_window(MAIN_WINDOW_LABEL)) (void)main->evaluate_script(FOCUS_REPLAY_SCRIPT);
}

}  // namespace tesk
