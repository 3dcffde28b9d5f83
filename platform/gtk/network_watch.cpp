#include "network_watch.hpp"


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

}  // namespace tesk::platform::gtk
