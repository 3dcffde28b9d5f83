// The Linux program's entry point: GLib and GIO only. A second launch hands its command line
// to the running copy from here; the running copy loads the shell module and runs the shell.

#include "config/identity.hpp"
#include "shell/diagnostics.hpp"
#include "tesk/platform/gtk/launcher.hpp"

int main(int argc, char** argv) {
  const tesk::platform::gtk::LaunchSettings settings{std::string(tesk::APPLICATION_IDENTIFIER), TESK_SHELL_MODULE};
  const auto status = tesk::platform::gtk::launch(settings, argc, argv);
  if (status) return *status;
  tesk::write_failure_report(tesk::START_FAILURE_MESSAGE, status.error().message);
  return tesk::STARTUP_FAILURE_STATUS;
}
