// The main loop's services to the shell: timers, and word of the network coming back.

#include <chrono>
#include <memory>

#include "gtk_application.hpp"
#include "network_watch.hpp"

namespace tesk::platform::gtk {

// GLib carries only a pointer, so the task moves to the heap. The destroy notify deletes it once
// the source is gone, whether or not it ran.
void GtkShellApplication::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) noexcept -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        // Removing the source makes the timer fire once, even when the task threw.
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

// The watch takes its first availability reading when it is created here, at the first handler.
void GtkShellApplication::on_network_available(std::function<void()> handler) {
  if (!network_watch_) network_watch_ = std::make_unique<NetworkWatch>();
  network_watch_->add(std::move(handler));
}

}  // namespace tesk::platform::gtk
