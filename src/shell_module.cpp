// The shell module's entry point on Linux, run by the launcher in the running copy only.

#include "config/embedded_assets.hpp"
#include "startup.hpp"
#include "tesk/platform/gtk/launcher.hpp"

int tesk_shell_main(int argc, char** argv) { return tesk::start_shell(argc, argv, tesk::embedded_assets()); }
