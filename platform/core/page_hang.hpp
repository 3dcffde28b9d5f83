#pragma once

// A page that stops answering: when the user is asked, and what each answer does. Engines
// tell it their own way (WebKitGTK flips a property both ways; WebView2 repeats a report at a
// cadence of its own and says nothing when the page answers again), so the backend passes on
// every sign it has and carries out each step; the timing is decided here alone.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tesk/platform/config.hpp"

namespace tesk::platform {

enum class HangStep {
  nothing,
  ask,             // show the question over the window (never while one shows)
  close_question,  // the page answered, or went: the question goes by itself
  reload,          // end the page's process and load the page again
  recreate_view,   // the reload did not bring it back: a new web view, as after the engine's exit
};

enum class HangChoice { wait, reload };

// What the user is asked, the same words on every backend.
inline constexpr const char* HANG_TITLE = "Tesk";
inline constexpr const char* HANG_HEADING = "Tesk's page is not responding";
inline constexpr const char* HANG_TEXT =
    "You can wait for it, or reload it. Reloading may lose what you typed on the page.";
inline constexpr const char* HANG_WAIT_LABEL = "Wait";
inline constexpr const char* HANG_RELOAD_LABEL = "Reload";

class PageHang {
 public:
  using Clock = std::chrono::steady_clock;

  struct Answer {
    HangStep step = HangStep::nothing;
    std::optional<Clock::time_point> check_at;  // call due() then
    std::string line;                           // one diagnostic line to write, when not empty
    friend bool operator==(const Answer&, const Answer&) = default;
  };

  // `can_end_process`: the engine ends the hung process itself on "Reload" (WebKitGTK); where
  // it cannot (WebView2), a reload that brings no answer is followed by a new web view.
  PageHang(UnresponsivePageDelays delays, bool can_end_process) : delays_(delays), can_end_(can_end_process) {}

  // The engine says the page is not answering: the first sign or any repeat of it.
  Answer stopped_answering(Clock::time_point now, std::string_view page);
  // The page showed it is alive: the engine says so, a document committed, or it ran a script.
  Answer answered(Clock::time_point now);
  // A check an earlier answer asked for has come (early, late or stale checks are harmless).
  Answer due(Clock::time_point now);
  // The user answered the question.
  Answer chose(HangChoice choice, Clock::time_point now);
  // The page's process ended or the web view was made anew: whatever hung has gone.
  Answer ended();

  bool hung() const { return phase_ != Phase::answering; }
  bool asking() const { return phase_ == Phase::asking; }

 private:
  enum class Phase { answering, hung, asking, reloading };
  long seconds_since(Clock::time_point now) const;

  UnresponsivePageDelays delays_;
  bool can_end_;
  Phase phase_ = Phase::answering;
  Clock::time_point since_{};  // when the engine first said so
  Clock::time_point next_{};   // hung: when to ask; reloading: when to give up on the reload
  std::string page_;
};

}  // namespace tesk::platform
