#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/running_copy.hpp"
#include "gobject_ptr.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform::gtk {

// Bounds the two places where a launch waits on the running copy over the session bus:
// registration (which asks the running copy for its actions) and the hand-off of the command
// line (which waits for its reply with no time limit of its own). A running copy that is
// stopped, stuck or held in a debugger would otherwise hold every later launch forever.
class RunningCopyDeadline {
 public:
  explicit RunningCopyDeadline(std::chrono::milliseconds limit);
  ~RunningCopyDeadline();
  RunningCopyDeadline(const RunningCopyDeadline&) = delete;
  RunningCopyDeadline& operator=(const RunningCopyDeadline&) = delete;

  // Cancelled when the time is up; given to the registration.
  GCancellable* cancellable() const { return cancellable_.get(); }
  // From now on, the time running out closes this connection, which fails the pending
  // hand-off so the launch can report it.
  void watch_handoff(GDBusConnection* connection);
  // This copy is the running one: nothing to wait for.
  void disarm();
  bool expired() const;

 private:
  void wait(std::chrono::steady_clock::time_point until);
  void abandon_handoff();  // with mutex_ held

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  bool expired_ = false;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> connection_;
  std::thread thread_;
};

// Registers the application on the session bus within the deadline. A copy that went away
// while this one was asking it (or is shutting down) is asked again until the deadline, so a
// dead copy never blocks a launch. Errors carry the text for the start-up report.
Status register_single_instance(GApplication* app, RunningCopyDeadline& deadline);

// GLib reports a failed hand-off on standard error itself; once the deadline has given the
// hand-off up, that line would only repeat the launch's own report, so it is dropped.
void quiet_glib_after_abandoned_handoff();

}  // namespace tesk::platform::gtk
