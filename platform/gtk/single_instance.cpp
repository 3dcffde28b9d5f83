#include "single_instance.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace tesk::platform::gtk {
namespace {
// Set once a hand-off has been given up; read by GLib's error printer from the main thread.
std::atomic<bool> handoff_abandoned = false;
}  // namespace

RunningCopyDeadline::RunningCopyDeadline(std::chrono::milliseconds limit)
    : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  const auto until = std::chrono::steady_clock::now() + limit;
  thread_ = std::thread([this, until] { wait(until); });
}

RunningCopyDeadline::~RunningCopyDeadline() {
  disarm();
  thread_.join();
}

void RunningCopyDeadline::wait(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (changed_.wait_until(lock, until, [this] { return disarmed_; })) return;
  expired_ = true;
  // Both calls are safe from any thread; the waiting main thread wakes up with an error.
  g_cancellable_cancel(cancellable_.get());
  if (connection_) abandon_handoff();
}

void RunningCopyDeadline::abandon_handoff() {
  handoff_abandoned = true;
  g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

void RunningCopyDeadline::watch_handoff(GDBusConnection* connection) {
  std::lock_guard lock(mutex_);
  connection_ = GObjectPtr<GDBusConnection>::retain(connection);
  if (expired_ && connection_) abandon_handoff();
}

void RunningCopyDeadline::disarm() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  changed_.notify_all();
}

bool RunningCopyDeadline::expired() const {
  std::lock_guard lock(mutex_);
  return expired_ && !disarmed_;
}

Status register_single_instance(GApplication* app, RunningCopyDeadline& deadline) {
  constexpr gulong RETRY_PAUSE_US = 50'000;
  for (;;) {
    GError* raw_error = nullptr;
    if (g_application_register(app, deadline.cancellable(), &raw_error)) return {};
    GErrorPtr error(raw_error);
    if (deadline.expired()) return std::unexpected(running_copy_did_not_answer());
    const std::string reason = error ? error->message : "unknown error";
    // Registration failed without the deadline: the name's owner vanished or is closing
    // down between the name request and the question to it. The bus frees the name of a
    // copy that died, so asking again soon succeeds as the new running copy.
    g_usleep(RETRY_PAUSE_US);
    if (deadline.expired()) return fail("cannot register the application: " + reason);
  }
}

void quiet_glib_after_abandoned_handoff() {
  g_set_printerr_handler([](const gchar* text) {
    if (handoff_abandoned) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
  });
}

}  // namespace tesk::platform::gtk
