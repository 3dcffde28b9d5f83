#include "network_watch.hpp"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

namespace tesk::platform::win32 {

std::unique_ptr<NetworkWatch> NetworkWatch::start(Notify notify) {
  std::unique_ptr<NetworkWatch> watch(new NetworkWatch(std::move(notify)));
  // Called on a thread of the system's: only a notice crosses to the main thread.
  const auto callback = [](PVOID self, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE type) {
    if (type != MibInitialNotification) static_cast<NetworkWatch*>(self)->changed();
  };
  if (NotifyIpInterfaceChange(AF_UNSPEC, callback, watch.get(), FALSE, &watch->handle_) != NO_ERROR) return nullptr;
  return watch;
}

NetworkWatch::~NetworkWatch() {
  // Returns once no callback runs any more.
  if (handle_ != nullptr) CancelMibChangeNotify2(handle_);
}

void NetworkWatch::changed() noexcept {
  if (posted_.exchange(true)) return;
  bool passed = false;
  try {
    passed = notify_();
  } catch (...) {
  }
  if (!passed) posted_ = false;
}

}  // namespace tesk::platform::win32
