#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

namespace tesk::platform::win32 {

// Follows the system's reports of network interfaces changing (a cable plugged in, a
// network joined or left) and posts `message` to the main thread's queue: one at a time,
// however many reports arrive before the main thread takes it.
class NetworkWatch {
 public:
  static std::unique_ptr<NetworkWatch> start(DWORD main_thread, UINT message);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // The main thread took the message: the next report posts another.
  void taken() { posted_ = false; }

 private:
  NetworkWatch(DWORD main_thread, UINT message) : main_thread_(main_thread), message_(message) {}
  void changed() noexcept;

  DWORD main_thread_;
  UINT message_;
  std::atomic<bool> posted_{false};
  HANDLE handle_ = nullptr;
};

}  // namespace tesk::platform::win32
