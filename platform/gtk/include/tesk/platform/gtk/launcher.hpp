#pragma once

// The Linux program is a small launcher that needs GLib and GIO alone, and a shell module
// holding the rest (GTK, WebKitGTK and the shell). A second launch hands its command line to
// the running copy without ever loading the module; only the running copy loads it.

#include <string>

#include "tesk/platform/result.hpp"

// The shell module's entry point: runs the shell as the running copy, on the GApplication the
// launcher registered (GLib's default application). Same contract as main().
extern "C" __attribute__((visibility("default"))) int tesk_shell_main(int argc, char** argv);

namespace tesk::platform::gtk {

inline constexpr const char* SHELL_ENTRY_SYMBOL = "tesk_shell_main";

struct LaunchSettings {
  std::string application_id;
  // The shell module's path relative to the executable's folder.
  std::string shell_module;
};

// Registers the application on the session bus within the running-copy deadline. A second
// copy forwards its command line and working directory and returns its exit status once the
// running copy has handled them; the running copy loads the shell module and returns what its
// entry returns. Errors carry the text of the start-up report.
Result<int> launch(const LaunchSettings& settings, int argc, char** argv);

}  // namespace tesk::platform::gtk
