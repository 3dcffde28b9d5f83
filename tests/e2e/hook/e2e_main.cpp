// The end-to-end shell module's entry point: the shell as the product's module starts it, plus one
// GApplication action, "e2e-evaluate", which runs a test's script in the main window's
// top-level document, as the shell's own scripts run there. Tests reach it over the session
// bus (org.gtk.Actions) to act inside pages that take no orders from the test server, such
// as the embedded offline page. It also writes the items of every popup menu the window
// shows to standard error ("[e2e] menu: Copy|-|Reload"), so tests read the menu a person
// sees, each message dialog it shows ("[e2e] dialog: …", "[e2e] dialog gone"), and when the
// window's own named parts show and hide ("[e2e] shown: tesk-progress-line"). The product's module is built from shell_module.cpp alone and has neither.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "config/embedded_assets.hpp"
#include "config/shell_config.hpp"
#include "startup.hpp"
#include "tesk/platform/gtk/launcher.hpp"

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

// "[e2e] dialog: heading|text|first button|second button" when a message dialog shows.
void report_dialog(GtkMessageDialog* dialog) {
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
  std::string line = std::string("[e2e] dialog: ") + (text != nullptr ? text : "") + "|" +
                     (secondary != nullptr ? secondary : "");
  g_free(text);
  g_free(secondary);
  for (gint response = 1; response <= 2; ++response)
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
      line += std::string("|") + gtk_button_get_label(GTK_BUTTON(button));
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

gboolean on_dialog_unmapped(GSignalInvocationHint*, guint, const GValue* params, gpointer) noexcept {
  if (GTK_IS_MESSAGE_DIALOG(g_value_get_object(&params[0]))) {
    std::fprintf(stderr, "[e2e] dialog gone\n");
    std::fflush(stderr);
  }
  return TRUE;
}

// "[e2e] shown: tesk-connecting-page" and "[e2e] hidden: …" for the window's own named parts.
void report_named(GObject* object, const char* what) {
  if (!GTK_IS_WIDGET(object)) return;
  const char* name = gtk_widget_get_name(GTK_WIDGET(object));
  if (name == nullptr || !g_str_has_prefix(name, "tesk-")) return;
  std::fprintf(stderr, "[e2e] %s: %s\n", what, name);
  std::fflush(stderr);
}

gboolean on_widget_hidden(GSignalInvocationHint*, guint, const GValue* params, gpointer) noexcept {
  report_named(static_cast<GObject*>(g_value_get_object(&params[0])), "hidden");
  return TRUE;
}

gboolean on_widget_shown(GSignalInvocationHint*, guint, const GValue* params, gpointer) noexcept {
  auto* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  report_named(object, "shown");
  if (GTK_IS_MESSAGE_DIALOG(object)) report_dialog(GTK_MESSAGE_DIALOG(object));
  if (!GTK_IS_MENU(object)) return TRUE;
  std::string line = "[e2e] menu: ";
  GList* children = gtk_container_get_children(GTK_CONTAINER(object));
  bool first = true;
  for (GList* l = children; l != nullptr; l = l->next) {
    GtkWidget* child = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(child)) continue;
    if (!first) line += "|";
    first = false;
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(child) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(child));
    line += label != nullptr ? label : "?";
  }
  g_list_free(children);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return TRUE;  // stay connected
}

void report_menus() {
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, on_widget_shown, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, on_dialog_unmapped, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("hide", GTK_TYPE_WIDGET), 0, on_widget_hidden, nullptr, nullptr);
}

}  // namespace

int tesk_shell_main(int argc, char** argv) {
  return tesk::start_shell(argc, argv, tesk::embedded_assets(), [](tesk::platform::ApplicationPlan& plan) {
    plan.setup = [setup = std::move(plan.setup)](AppHandle app) {
      auto status = setup(app);
      if (status) {
        add_evaluate_action(app);
        report_menus();
      }
      return status;
    };
  });
}
