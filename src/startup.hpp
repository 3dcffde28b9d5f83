#pragma once

#include <functional>

#include "tesk/platform/application.hpp"

namespace tesk {

// Assembles the shell on the platform and hands it the main thread. Returns only on a
// start-up failure, with the exit status to end the process with.
int start_shell(int argc, char** argv, AssetTable assets);

// The same, with a last change to the plan before the platform gets it (the end-to-end
// executable adds its test hook this way).
int start_shell(int argc, char** argv, AssetTable assets,
                const std::function<void(platform::ApplicationPlan&)>& adjust_plan);

// Runs the assembled shell with its configuration; returns only on a failure to build the
// application or to set it up, which it reports, with the exit status to end the process with.
int run_shell(platform::ApplicationPlan plan, ShellConfig config, int argc, char** argv);

// What start-up registers with the platform, in order.
platform::ApplicationPlan shell_application_plan();

}  // namespace tesk
