// A page that stops answering. WebKit says so through the web view's is-web-process-responsive
// property, both ways; PageHang decides when to ask and what each answer does, and this file
// shows the question and carries out the answers.

#include <algorithm>
#include <string>

#include "compat.hpp"
#include "core/diagnostic_line.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

enum QuestionResponse : gint { RESPONSE_WAIT = 1, RESPONSE_RELOAD = 2 };

// The labels with their access keys (Alt+W, Alt+R).
std::string mnemonic(const char* label) { return std::string("_") + label; }

}  // namespace

void WebWindow::connect_hang_signals() {
  g_signal_connect(view_.get(), "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), this);
}

void WebWindow::on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  try {
    const auto now = PageHang::Clock::now();
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      window->apply(window->hang_.answered(now));
    } else {
      const char* uri = webkit_web_view_get_uri(view);
      window->apply(window->hang_.stopped_answering(now, uri != nullptr ? uri : ""));
    }
  } catch (...) {
  }
}

void WebWindow::apply(const PageHang::Answer& answer) {
  if (!answer.line.empty()) write_line("[tesk] " + answer.line);
  switch (answer.step) {
    case HangStep::ask: ask_about_hang(); break;
    case HangStep::close_question: close_question(); break;
    case HangStep::reload: end_hung_page(); break;
    case HangStep::recreate_view:  // WebKit ends the process itself: never asked of this window
    case HangStep::nothing: break;
  }
  // Once the page answers, the engine carries on with a load asked for meanwhile by itself.
  if (!hang_.hung() && !ending_hung_page_) load_after_hang_.clear();
  if (!answer.check_at) return;
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*answer.check_at - PageHang::Clock::now());
  auto* weak = new std::weak_ptr<WebWindow>(weak_from_this());
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)),
      [](gpointer data) noexcept -> gboolean {
        if (auto w = static_cast<std::weak_ptr<WebWindow>*>(data)->lock(); w && !w->destroyed_) {
          try {
            w->apply(w->hang_.due(PageHang::Clock::now()));
          } catch (...) {
          }
        }
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
}

void WebWindow::ask_about_hang() {
  if (question_ || destroyed_) return;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_.get()),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", HANG_HEADING);
  question_ = GObjectPtr<GtkWidget>::retain(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), HANG_TITLE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", HANG_TEXT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic(HANG_WAIT_LABEL).c_str(), RESPONSE_WAIT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic(HANG_RELOAD_LABEL).c_str(), RESPONSE_RELOAD);
  // Return waits: reloading may lose what the user typed, so it is never the default.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), RESPONSE_WAIT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_response), this);
  gtk_window_present_with_time(GTK_WINDOW(dialog), presentation_time(window_.get()));
}

void WebWindow::close_question() {
  if (!question_) return;
  GObjectPtr<GtkWidget> dialog = std::move(question_);
  g_signal_handlers_disconnect_by_data(dialog.get(), this);
  gtk_widget_destroy(dialog.get());
}

void WebWindow::on_question_response(GtkDialog*, gint response, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    window->close_question();
    // Closing the question any other way (Escape, its close button) is waiting too.
    const HangChoice choice = response == RESPONSE_RELOAD ? HangChoice::reload : HangChoice::wait;
    window->apply(window->hang_.chose(choice, PageHang::Clock::now()));
  } catch (...) {
  }
}

// The hung process is ended; its termination then brings the page back (hung_page_ended).
void WebWindow::end_hung_page() {
  ending_hung_page_ = true;
  webkit_web_view_terminate_web_process(view_.get());
}

}  // namespace tesk::platform::gtk
