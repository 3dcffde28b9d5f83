#include "integration/deep_link_intake.hpp"

#include "shell/presentation.hpp"

namespace tesk {

// Deep-link routing is not wired in yet: links are received by the platform but not acted on.
void route_startup_deep_link(platform::AppHandle /*app*/) {}

void subscribe_deep_link_listener(platform::AppHandle /*app*/) {}

void on_second_launch(platform::AppHandle app, const std::vector<std::string>& /*argv*/,
                      const std::string& /*cwd*/) {
  show_main_window(app);
}

}  // namespace tesk
