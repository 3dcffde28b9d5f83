#pragma once

// The stand-in's own work on the UI thread: tasks it runs after the call that queued them
// returns (the engine answers asynchronously), and the test's command file, read on a timer.

#include <functional>
#include <string_view>

namespace wv2 {

void post(std::function<void()> task);
// Runs the task from the message loop once `ms` milliseconds have passed.
void post_after(unsigned ms, std::function<void()> task);
// The commands after this one wait for a timer of `ms` on this thread, which the thread's
// timers that are due sooner (the shell's own) run before.
void hold_commands(unsigned ms);
// Called with each complete line the test appends to the file TESK_WV2_COMMANDS names.
void on_command(std::function<void(std::string_view)> handler);

}  // namespace wv2
