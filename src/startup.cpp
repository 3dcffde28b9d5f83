/*
 * Builds the plan, lets the caller adjust it, creates the configuration on a separate thread and
 * moves both into the platform's run call. A configuration failure ends start-up before the
 * platform runs. Both failure paths write a report and give the same exit status.
 */
#include "startup.hpp"

#include "config/config_thread.hpp"
#include "integration/deep_link_intake.hpp"
#include "shell/diagnostics.hpp"
#include "setup_shell.hpp"
#include "shell/presentation.hpp"

namespace tesk {

platform::ApplicationPlan shell_application_plan() {
  platform::ApplicationPlan plan;
  // The single-instance facility comes first, so that a second copy is handed off and ended
  // before the deep-link facility reads its command line and before any window exists.
  plan.facilities.emplace_back(platform::SingleInstanceFacility{on_second_launch});
  plan.facilities.emplace_back(platform::DeepLinkFacility{});
  plan.facilities.emplace_back(platform::BrowserOpenerFacility{});
  plan.on_window_event = handle_window_event;
  plan.setup = setup_shell;
  return plan;
}

int start_shell(int argc, char** argv, AssetTable assets) {
  return start_shell(argc, argv, std::move(assets), [](platform::ApplicationPlan&) {});
}

int start_shell(int argc, char** argv, AssetTable assets,
                const std::function<void(platform::ApplicationPlan&)>& adjust_plan) {
  platform::ApplicationPlan plan = shell_application_plan();
  // The facilities, event handler and setup are already in place here, so the caller can wrap or
  // replace them, for example by moving plan.setup into its own function.
  adjust_plan(plan);

  auto config = build_shell_config_on_thread(std::move(assets));
  if (!config) {
    // Separates a thread that never started from a configuration that failed to build, so the
    // report names the right cause.
    if (config.error().kind == ConfigThreadFailure::thread_not_started) {
      write_failure_report("unable to create thread with 8MiB stack", config.error().description);
    } else {
      write_failure_report("the generated configuration failed during creation",
                           config.error().description);
    }
    return STARTUP_FAILURE_STATUS;
  }

  return run_shell(std::move(plan), std::move(*config), argc, argv);
}

int run_shell(platform::ApplicationPlan plan, ShellConfig config, int argc, char** argv) {
  // No success branch follows: the result is always a RunFailure, so coming back at all means that
  // start-up failed.
  const platform::RunFailure failure = platform::run_application(std::move(plan), std::move(config), argc, argv);
  write_failure_report(failure.stage == platform::RunFailure::Stage::setup ? "failed to set up the Tesk desktop shell"
                                                                           : START_FAILURE_MESSAGE,
                       failure.error.message);
  return STARTUP_FAILURE_STATUS;
}

}  // namespace tesk
