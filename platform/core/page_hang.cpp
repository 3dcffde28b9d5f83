/*
 * Turns signs of a hang, timed checks and the user's choice into the next step for the backend.
 * The first sign starts a wait, the end of the wait brings the question, and the choice starts
 * either another wait or a reload. No clock is read and no timer set here, so progress depends on
 * the caller passing the time in and calling due() at each check_at.
 */
#include "core/page_hang.hpp"

namespace tesk::platform {
namespace {

using Answer = PageHang::Answer;

Answer check_at(PageHang::Clock::time_point at) {
  Answer answer;
  answer.check_at = at;
  return answer;
}

Answer take(HangStep step, std::string line = {}) {
  Answer answer;
  answer.step = step;
  answer.line = std::move(line);
  return answer;
}

}  // namespace

// Rounds to the nearest second, with halves going to the even one: 6.5 s gives 6 and 7.5 s gives
// 8.
long PageHang::seconds_since(Clock::time_point now) const {
  return static_cast<long>(std::chrono::round<std::chrono::seconds>(now - since_).count());
}

PageHang::Answer PageHang::stopped_answering(Clock::time_point now, std::string_view page) {
  // Repeats change nothing: the hang runs from the first sign until the page answers,
  // whatever the engine's cadence.
  if (phase_ != Phase::answering) return {};
  phase_ = Phase::hung;
  since_ = now;
  next_ = now + delays_.ask_after;
  page_ = page;
  return check_at(next_);
}

PageHang::Answer PageHang::answered(Clock::time_point now) {
  const Phase was = std::exchange(phase_, Phase::answering);
  switch (was) {
    case Phase::answering:
      return {};
    case Phase::reloading:  // its outcome was told when the user chose
      return {};
    case Phase::hung:
    case Phase::asking:
      return take(was == Phase::asking ? HangStep::close_question : HangStep::nothing,
                  "the page " + page_ + " did not answer for " + std::to_string(seconds_since(now)) +
                      " s, then answered again");
  }
  return {};
}

PageHang::Answer PageHang::due(Clock::time_point now) {
  if (phase_ != Phase::hung && phase_ != Phase::reloading) return {};
  // A check left over from an earlier wait can come before the current deadline; it is sent back
  // with that deadline.
  if (now < next_) return check_at(next_);
  if (phase_ == Phase::hung) {
    phase_ = Phase::asking;
    return take(HangStep::ask);
  }
  phase_ = Phase::answering;
  return take(HangStep::recreate_view,
              "the page " + page_ + " still did not answer " +
                  std::to_string(std::chrono::round<std::chrono::seconds>(delays_.reload_answer).count()) +
                  " s after its reload; making the web view anew");
}

PageHang::Answer PageHang::chose(HangChoice choice, Clock::time_point now) {
  if (phase_ != Phase::asking) return {};
  if (choice == HangChoice::wait) {
    phase_ = Phase::hung;
    // since_ stays as it was, so later lines count from the first sign: a wait chosen at 10 s and
    // an answer at 30 s report 30 s, not 20.
    next_ = now + delays_.ask_again_after;
    return check_at(next_);
  }
  Answer answer = take(HangStep::reload, "the page " + page_ + " did not answer for " +
                                             std::to_string(seconds_since(now)) + " s; reloading it, as the user chose");
  // When the engine cannot end the process, the reload itself is watched: answered() closes it
  // without a line, and due() asks for a new view once next_ has passed.
  if (can_end_) {
    phase_ = Phase::answering;
  } else {
    phase_ = Phase::reloading;
    next_ = now + delays_.reload_answer;
    answer.check_at = next_;
  }
  return answer;
}

PageHang::Answer PageHang::ended() {
  const Phase was = std::exchange(phase_, Phase::answering);
  return take(was == Phase::asking ? HangStep::close_question : HangStep::nothing);
}

}  // namespace tesk::platform
