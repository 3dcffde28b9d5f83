#include "single_instance.hpp"

#include <algorithm>

#include "core/running_copy.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr ULONG_PTR HAND_OFF_TAG = 0x7E5C0001;
constexpr std::size_t HAND_OFF_LIMIT = 1 << 20;
// How often a second copy looks again for the running copy's window while that copy starts.
constexpr DWORD FIND_INTERVAL_MS = 20;

}  // namespace

std::string encode_hand_off(const HandOff& hand_off) {
  std::string bytes = hand_off.cwd;
  bytes.push_back('\0');
  for (const std::string& arg : hand_off.argv) {
    bytes += arg;
    bytes.push_back('\0');
  }
  return bytes;
}

std::optional<HandOff> decode_hand_off(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > HAND_OFF_LIMIT || bytes.back() != '\0') return std::nullopt;
  HandOff hand_off;
  bool first = true;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    std::string item(bytes.substr(start, end - start));
    if (first) {
      hand_off.cwd = std::move(item);
      first = false;
    } else {
      hand_off.argv.push_back(std::move(item));
    }
    start = end + 1;
  }
  if (hand_off.argv.empty()) return std::nullopt;  // the executable path is always there
  return hand_off;
}

SingleInstance::SingleInstance(const std::string& identifier)
    : class_name_(widen(identifier) + L".instance"),
      // "Local\" scopes the name to this logon session.
      mutex_name_(L"Local\\" + widen(identifier) + L".instance") {
  mutex_ = CreateMutexW(nullptr, FALSE, mutex_name_.c_str());
  another_copy_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

// The name lives while any copy holds a handle to it: once every other copy has ended, the
// one made here is new.
bool SingleInstance::claim_identity() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = CreateMutexW(nullptr, FALSE, mutex_name_.c_str());
  another_copy_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return mutex_ != nullptr && !another_copy_;
}

Result<bool> SingleInstance::hand_off(const HandOff& hand_off, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<UINT>(std::max<long long>(left, 1));
  };
  const std::string bytes = encode_hand_off(hand_off);
  for (;;) {
    // The running copy makes its window a moment after its mutex.
    if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, class_name_.c_str(), nullptr); target != nullptr) {
      // Lets the running copy bring its window to the front on our behalf.
      DWORD pid = 0;
      GetWindowThreadProcessId(target, &pid);
      if (pid != 0) AllowSetForegroundWindow(pid);
      COPYDATASTRUCT data{};
      data.dwData = HAND_OFF_TAG;
      data.cbData = static_cast<DWORD>(bytes.size());
      data.lpData = const_cast<char*>(bytes.data());
      DWORD_PTR answer = 0;
      SetLastError(ERROR_SUCCESS);
      if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, left_ms(),
                              &answer) != 0) {
        if (answer == TRUE) return true;
        return fail("the running copy refused the command line");
      }
      // Only a window that went away while it was asked (the copy is closing) is worth another look.
      if (GetLastError() != ERROR_INVALID_WINDOW_HANDLE) return std::unexpected(running_copy_did_not_answer());
    } else if (claim_identity()) {
      return false;
    }
    if (Clock::now() >= deadline) return std::unexpected(running_copy_did_not_answer());
    Sleep(FIND_INTERVAL_MS);
  }
}

bool SingleInstance::listen(Receiver receiver) {
  receiver_ = std::move(receiver);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name_.c_str();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  window_ = CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, this);
  return window_ != nullptr;
}

LRESULT CALLBACK SingleInstance::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && self != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data == nullptr || data->dwData != HAND_OFF_TAG || data->lpData == nullptr) return FALSE;
    auto hand_off = decode_hand_off(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!hand_off) return FALSE;
    try {
      if (self->receiver_) self->receiver_(*hand_off);
    } catch (...) {
    }
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesk::platform::win32
