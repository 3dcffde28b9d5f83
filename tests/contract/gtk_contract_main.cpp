// The window's contract on GTK and the real engine: run under a display and a session bus,
// with the unreachable URL as the only argument; the exit status says whether it held.

#include <cstdio>

#include "config/embedded_assets.hpp"
#include "config/shell_config.hpp"
#include "window_contract.hpp"

int main(int argc, char** argv) {
  using namespace tesk;
  if (argc != 2) return 2;
  const auto unreachable = url::Url::parse(argv[1]);
  auto config = build_shell_config(embedded_assets());
  if (!unreachable || !config) return 2;
  platform::ApplicationPlan plan;
  plan.setup = [&](platform::AppHandle app) {
    return contract::exercise_window_contract(app, *unreachable, [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  };
  const auto failure = platform::run_application(std::move(plan), std::move(*config), 1, argv);
  std::fprintf(stderr, "could not run: %s\n", failure.error.message.c_str());
  return 2;
}
