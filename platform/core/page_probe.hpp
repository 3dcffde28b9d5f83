#pragma once

// A page can hang in a way its engine never reports: a loop started from a timer or a network
// callback, with no input waiting, leaves WebKit's responsiveness untouched. So while the window
// shows, the backend asks the page a trivial question every PROBE_EVERY, answered through the
// engine's completion of a script; one left unanswered for PROBE_LIMIT is a sign of a hang
// (fed to PageHang like the engine's own), and its answer ends the hang.

#include <chrono>
#include <optional>

namespace tesk::platform {

inline constexpr std::chrono::milliseconds PROBE_EVERY{2'000};
inline constexpr std::chrono::milliseconds PROBE_LIMIT{5'000};
// The question: nothing the page can see, run in a script world of the shell's own.
inline constexpr const char* PROBE_SCRIPT = "0";

class PageProbe {
 public:
  // Time for the next probe: the one to send, unless one is still out.
  std::optional<unsigned> send();
  // Probe `probe` was answered (or failed, which is no hang either): whether it had been
  // counted as a sign, so that the hang ends.
  bool answered(unsigned probe);
  // PROBE_LIMIT after it went: whether `probe` is still out, a sign of a hang.
  bool overdue(unsigned probe);
  // A new document, or a new process: the question out may never be answered, and no longer
  // says anything of the page.
  void forget() { out_.reset(); }

 private:
  unsigned next_ = 0;
  std::optional<unsigned> out_;  // sent, not answered
  bool overdue_ = false;         // the probe out has been counted as a sign
};

}  // namespace tesk::platform
