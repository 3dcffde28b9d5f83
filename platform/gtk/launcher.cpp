#include "tesk/platform/gtk/launcher.hpp"

#include <dlfcn.h>
#include <gio/gio.h>

#include "gobject_ptr.hpp"
#include "handoff_application.hpp"
#include "single_instance.hpp"

namespace tesk::platform::gtk {
namespace {

// The folder of this executable as the kernel knows it: neither the working directory nor
// the environment has a say in where the shell module comes from. Whoever can write there
// can replace the executable itself.
Result<std::string> executable_folder() {
  GError* raw_error = nullptr;
  GCharPtr target(g_file_read_link("/proc/self/exe", &raw_error));
  GErrorPtr error(raw_error);
  if (!target) return fail(std::string("cannot find the program's own file: ") + (error ? error->message : "unknown error"));
  GCharPtr folder(g_path_get_dirname(target.get()));
  return std::string(folder.get());
}

using ShellEntry = int (*)(int, char**);

Result<ShellEntry> load_shell_module(const std::string& relative_path) {
  auto folder = executable_folder();
  if (!folder) return std::unexpected(folder.error());
  GCharPtr path(g_build_filename(folder->c_str(), relative_path.c_str(), nullptr));
  // Kept loaded for the life of the process: the shell runs from it until exit. Lazy binding,
  // as the libraries had when the executable linked them: binding all of GTK's and WebKit's
  // symbols up front would slow the cold start. The module links with -z defs, so none is missing.
  void* module = dlopen(path.get(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    return fail(std::string("cannot load the shell module: ") + (reason != nullptr ? reason : path.get()));
  }
  void* entry = dlsym(module, SHELL_ENTRY_SYMBOL);
  if (entry == nullptr) return fail(std::string("the shell module ") + path.get() + " has no entry point");
  return reinterpret_cast<ShellEntry>(entry);
}

}  // namespace

Result<int> launch(const LaunchSettings& settings, int argc, char** argv) {
  auto app = GObjectPtr<GApplication>::adopt(
      handoff_application_new(settings.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  {
    // Registering on the session bus is where a second copy finds the first. Without a bus,
    // GLib runs this copy on its own, as a cold start.
    RunningCopyDeadline deadline(RUNNING_COPY_ANSWER_LIMIT);
    if (auto registered = register_single_instance(app.get(), deadline); !registered)
      return std::unexpected(registered.error());
    if (g_application_get_is_remote(app.get())) {
      deadline.watch_handoff(g_application_get_dbus_connection(app.get()));
      quiet_glib_after_abandoned_handoff();
      // Forwards argv and the working directory and waits until the running copy has handled
      // them; never opens the display.
      const int status = g_application_run(app.get(), argc, argv);
      if (deadline.expired()) return std::unexpected(running_copy_did_not_answer());
      return status;
    }
  }
  // The running copy. Command lines of later launches wait on the bus until the shell's main
  // loop runs, on this same application, which the backend finds as GLib's default.
  g_application_set_default(app.get());
  auto entry = load_shell_module(settings.shell_module);
  if (!entry) return std::unexpected(entry.error());
  return (*entry)(argc, argv);
}

}  // namespace tesk::platform::gtk
