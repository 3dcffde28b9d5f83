#include "event_loop.hpp"

#include <windows.h>

#include <deque>
#include <map>
#include <string>

#include "log.hpp"

namespace wv2 {
namespace {

constexpr UINT TICK_MS = 20;

std::deque<std::function<void()>> tasks;
std::function<void(std::string_view)> command_handler;
std::string pending_text;  // the part of the command file read but not yet a whole line
std::deque<std::string> command_lines;
LONGLONG read_offset = 0;
unsigned held = 0;  // timers the next commands wait for

void read_commands() {
  static const std::wstring path = environment(L"TESK_WV2_COMMANDS");
  if (path.empty() || !command_handler) return;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER offset{};
  offset.QuadPart = read_offset;
  SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending_text.append(buffer, got);
    read_offset += got;
  }
  CloseHandle(file);
  for (std::size_t end; (end = pending_text.find('\n')) != std::string::npos;) {
    command_lines.push_back(pending_text.substr(0, end));
    pending_text.erase(0, end + 1);
  }
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
  try {
    // Only what was queued before this tick: what the tasks queue runs on a later one.
    for (std::size_t n = tasks.size(); n > 0 && !tasks.empty(); --n) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    read_commands();
    // Each command once all that the ones before it started has run, so that a command is
    // also a barrier.
    while (held == 0 && tasks.empty() && !command_lines.empty()) {
      const std::string line = std::move(command_lines.front());
      command_lines.pop_front();
      command_handler(line);
    }
  } catch (...) {
    log_line("error: a task threw");
  }
}

void start_timer() {
  static const UINT_PTR timer = SetTimer(nullptr, 0, TICK_MS, tick);
  (void)timer;
}

}  // namespace

void post(std::function<void()> task) {
  start_timer();
  tasks.push_back(std::move(task));
}

std::map<UINT_PTR, std::function<void()>> delayed;

void CALLBACK run_delayed(HWND, UINT, UINT_PTR id, DWORD) noexcept {
  KillTimer(nullptr, id);
  const auto found = delayed.find(id);
  if (found == delayed.end()) return;
  auto task = std::move(found->second);
  delayed.erase(found);
  try {
    task();
  } catch (...) {
    log_line("error: a task threw");
  }
}

void post_after(unsigned ms, std::function<void()> task) {
  if (const UINT_PTR id = SetTimer(nullptr, 0, ms, run_delayed); id != 0) delayed.emplace(id, std::move(task));
}

void hold_commands(unsigned ms) {
  ++held;
  post_after(ms, [] { --held; });
}

void on_command(std::function<void(std::string_view)> handler) {
  start_timer();
  command_handler = std::move(handler);
}

}  // namespace wv2
