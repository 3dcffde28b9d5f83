#include "network_watch.hpp"

#include <chrono>
#include <memory>

#include "gtk_application.hpp"

namespace tesk::platform::gtk {

NetworkWatch::NetworkWatch()
    : monitor_(g_network_monitor_get_default()), was_available_(g_network_monitor_get_network_available(monitor_)) {
  signal_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
}

NetworkWatch::~NetworkWatch() {
  if (signal_ != 0) g_signal_handler_disconnect(monitor_, signal_);
}

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept {
  auto* watch = static_cast<NetworkWatch*>(self);
  // Route changes while connected are reported too: only a network that comes back counts.
  const bool came_back = available && !watch->was_available_;
  watch->was_available_ = available;
  if (!came_back) return;
  try {
    for (auto& handler : watch->handlers_) handler();
  } catch (...) {
  }
}

void GtkShellApplication::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) noexcept -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

void GtkShellApplication::on_network_available(std::function<void()> handler) {
  if (!network_watch_) network_watch_ = std::make_unique<NetworkWatch>();
  network_watch_->add(std::move(handler));
}

}  // namespace tesk::platform::gtk
