#include "browser_opener.hpp"

#include <gtk/gtk.h>

#include "gobject_ptr.hpp"

namespace tesk::platform::gtk {
namespace {

enum OpenResponse : gint { RESPONSE_OPEN = 1, RESPONSE_CANCEL = 2 };

std::string mnemonic(const std::string& label) { return "_" + label; }

// The window the question belongs to: the one the user is in, else any of ours that shows.
GtkWindow* question_parent() {
  GtkWindow* shown = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || GTK_IS_DIALOG(window) ||
        !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    if (gtk_window_is_active(window)) {
      shown = window;
      break;
    }
    if (shown == nullptr) shown = window;
  }
  g_list_free(toplevels);
  return shown;
}

}  // namespace

void GioSystemOpener::open(std::string url, BrowserOpener::Failed failed) {
  // A launch context from the display lets the opened program take focus (startup notification).
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default())
    context = GObjectPtr<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  // The synchronous call does I/O on the main loop (GIO says so): a slow handler would freeze
  // the window.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<BrowserOpener::Failed> report(static_cast<BrowserOpener::Failed*>(data));
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &raw)) return;
        GErrorPtr error(raw);
        try {
          if (*report) (*report)(Error{error ? error->message : "unknown error"});
        } catch (...) {
        }
      },
      new BrowserOpener::Failed(std::move(failed)));
}

std::optional<std::string> GioSystemOpener::program_for(std::string_view scheme) {
  const std::string name(scheme);
  auto info = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(name.c_str()));
  if (!info) return std::nullopt;
  const char* shown = g_app_info_get_display_name(info.get());
  if (shown == nullptr || *shown == '\0') shown = g_app_info_get_name(info.get());
  if (shown == nullptr || *shown == '\0') return std::nullopt;
  return std::string(shown);
}

void GioSystemOpener::ask(const OpenQuestion& question, std::function<void(bool open)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(question_parent(),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic(question.open_label).c_str(), RESPONSE_OPEN);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic(question.cancel_label).c_str(), RESPONSE_CANCEL);
  // Return cancels: another program starts only on a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), RESPONSE_CANCEL);
  if (GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), RESPONSE_CANCEL))
    gtk_widget_grab_focus(cancel);
  // Escape and the close button end in a response other than Open, and so does the dialog
  // going with its window (GTK_RESPONSE_DELETE_EVENT or GTK_RESPONSE_NONE).
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) noexcept {
        auto* pending = static_cast<std::function<void(bool)>*>(data);
        try {
          if (*pending) std::exchange(*pending, nullptr)(response == RESPONSE_OPEN);
        } catch (...) {
        }
        gtk_widget_destroy(GTK_WIDGET(shown));
      }),
      new std::function<void(bool)>(std::move(answer)),
      // A dialog destroyed unanswered (its window went first) was not a yes either.
      [](gpointer data, GClosure*) noexcept {
        std::unique_ptr<std::function<void(bool)>> pending(static_cast<std::function<void(bool)>*>(data));
        try {
          if (*pending) (*pending)(false);
        } catch (...) {
        }
      },
      GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tesk::platform::gtk
