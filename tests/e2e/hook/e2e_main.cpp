// The end-to-end executable's entry point: the shell as main.cpp starts it, plus one
// GApplication action, "e2e-evaluate", which runs a test's script in the main window's
// top-level document, as the shell's own scripts run there. Tests reach it over the session
// bus (org.gtk.Actions) to act inside pages that take no orders from the test server, such
// as the embedded offline page. The product executable is built from main.cpp alone and
// exports no action.

#include <gio/gio.h>

#include "config/embedded_assets.hpp"
#include "config/shell_config.hpp"
#include "startup.hpp"

namespace {

using tesk::platform::AppHandle;

void on_evaluate(GSimpleAction*, GVariant* parameter, gpointer data) noexcept {
  try {
    const AppHandle& app = *static_cast<AppHandle*>(data);
    if (auto window = app->get_window(tesk::MAIN_WINDOW_LABEL))
      (void)window->evaluate_script(g_variant_get_string(parameter, nullptr));
  } catch (...) {
  }
}

void add_evaluate_action(AppHandle app) {
  GApplication* application = g_application_get_default();
  if (application == nullptr) return;
  GSimpleAction* action = g_simple_action_new("e2e-evaluate", G_VARIANT_TYPE_STRING);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_evaluate), new AppHandle(app),
      [](gpointer data, GClosure*) noexcept { delete static_cast<AppHandle*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

int main(int argc, char** argv) {
  return tesk::start_shell(argc, argv, tesk::embedded_assets(), [](tesk::platform::ApplicationPlan& plan) {
    plan.setup = [setup = std::move(plan.setup)](AppHandle app) {
      auto status = setup(app);
      if (status) add_evaluate_action(app);
      return status;
    };
  });
}
