#pragma once

#include <gio/gio.h>

#include <functional>
#include <vector>

namespace tesk::platform::gtk {

// Follows GIO's network monitor and calls its handlers each time the system reports the
// network as available again.
class NetworkWatch {
 public:
  NetworkWatch();
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  void add(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

 private:
  static void on_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept;

  GNetworkMonitor* monitor_;  // GIO's own, alive for the process
  gulong signal_ = 0;
  bool was_available_;
  std::vector<std::function<void()>> handlers_;
};

}  // namespace tesk::platform::gtk
