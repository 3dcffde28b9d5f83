#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tesk::platform::win32 {

// Follows the system's reports of network interfaces changing (a cable plugged in, a
// network joined or left) and calls `notify` on the system's thread, which passes the notice
// to the main thread: one at a time, however many reports arrive before the main thread takes it.
class NetworkWatch {
 public:
  // `notify` returns whether the notice was passed on.
  using Notify = std::function<bool()>;
  static std::unique_ptr<NetworkWatch> start(Notify notify);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // The main thread took the message: the next report posts another.
  void taken() { posted_ = false; }

 private:
  explicit NetworkWatch(Notify notify) : notify_(std::move(notify)) {}
  void changed() noexcept;

  Notify notify_;
  std::atomic<bool> posted_{false};
  HANDLE handle_ = nullptr;
};

}  // namespace tesk::platform::win32
