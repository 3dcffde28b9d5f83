// The page is asked a trivial question every few seconds while the window shows: WebKit marks
// a process unresponsive only when input goes unanswered, and a loop started from a timer or a
// network callback would otherwise hang the window unnoticed. A question left unanswered is a
// sign for PageHang, as WebKit's own is.

#include "gtk_application.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

// The page's own scripts cannot see or stop the question.
constexpr const char* PROBE_WORLD = "tesk-probe";

struct ProbeCall {
  std::weak_ptr<WebWindow> window;
  unsigned probe;
};

}  // namespace

void WebWindow::connect_probe_signals() {
  g_signal_connect(window_.get(), "map-event", G_CALLBACK(on_shown_state), this);
  g_signal_connect(window_.get(), "unmap-event", G_CALLBACK(on_shown_state), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_shown_state), this);
}

gboolean WebWindow::on_shown_state(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  if (!window->destroyed_) window->update_probing();
  return FALSE;
}

// Only while the window shows: a hidden or minimized Tesk costs no CPU.
void WebWindow::update_probing() {
  GdkWindow* native = gtk_widget_get_window(window_.get());
  const bool shown = gtk_widget_get_mapped(window_.get()) && native != nullptr &&
                     (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) == 0;
  if (shown == (probe_source_ != 0)) return;
  if (!shown) {
    g_source_remove(std::exchange(probe_source_, 0));
    return;
  }
  auto* weak = new std::weak_ptr<WebWindow>(weak_from_this());
  probe_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(PROBE_EVERY.count()),
      [](gpointer data) noexcept -> gboolean {
        if (auto w = static_cast<std::weak_ptr<WebWindow>*>(data)->lock(); w && !w->destroyed_) {
          try {
            w->send_probe();
          } catch (...) {
          }
        }
        return G_SOURCE_CONTINUE;
      },
      weak, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
}

void WebWindow::send_probe() {
  if (!document_committed_) return;  // the engine's first empty document has no page to ask
  const auto probe = probe_.send();
  if (!probe) return;
  webkit_web_view_evaluate_javascript(
      view_.get(), PROBE_SCRIPT, -1, PROBE_WORLD, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
        // A failure (a script error, the process gone) is an answer too: nothing hangs.
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        auto window = call->window.lock();
        if (!window || window->destroyed_) return;
        try {
          // The page runs scripts: whatever sign of a hang came before, it answers now.
          if (window->probe_.answered(call->probe) || window->hang_.hung())
            window->apply(window->hang_.answered(PageHang::Clock::now()));
        } catch (...) {
        }
      },
      new ProbeCall{weak_from_this(), *probe});
  app_.schedule(PROBE_LIMIT, [weak = weak_from_this(), probe = *probe] {
    auto window = weak.lock();
    if (!window || window->destroyed_ || !window->probe_.overdue(probe)) return;
    const char* uri = webkit_web_view_get_uri(window->view_.get());
    window->apply(window->hang_.stopped_answering(PageHang::Clock::now(), uri != nullptr ? uri : ""));
  });
}

}  // namespace tesk::platform::gtk
