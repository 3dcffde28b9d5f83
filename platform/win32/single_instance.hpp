#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

// What a second copy hands to the running one.
struct HandOff {
  std::vector<std::string> argv;
  std::string cwd;
};

// The wire form of a hand-off (WM_COPYDATA): the working directory and then each argument,
// UTF-8, each ended by a NUL. Parsing rejects anything else.
std::string encode_hand_off(const HandOff& hand_off);
std::optional<HandOff> decode_hand_off(std::string_view bytes);

// One running copy per user session and application identifier: a session-local mutex names
// the first copy, whose message-only window receives the later copies' hand-offs on the main
// thread. SendMessage returns only once the running copy has handled the hand-off.
class SingleInstance {
 public:
  using Receiver = std::function<void(const HandOff&)>;

  explicit SingleInstance(const std::string& identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another copy holds the identity.
  bool another_copy_runs() const { return another_copy_; }
  // Hands this process's arguments to the running copy within `limit`: true once it has
  // handled them; false when that copy has gone meanwhile, leaving the identity to this one;
  // an error when it did not answer in time (stopped, stuck, still starting).
  Result<bool> hand_off(const HandOff& hand_off, std::chrono::milliseconds limit);
  // Becomes the running copy: hand-offs go to `receiver` from now on.
  bool listen(Receiver receiver);

 private:
  // Takes the identity if no copy holds it any more.
  bool claim_identity();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  std::wstring class_name_;
  std::wstring mutex_name_;
  HANDLE mutex_ = nullptr;
  bool another_copy_ = false;
  HWND window_ = nullptr;
  Receiver receiver_;
};

}  // namespace tesk::platform::win32
