/*
 * Feeds one PageHang a timed script of signs and compares every answer, its step, its next check
 * time and its log line, with the one expected. Time is passed in as an argument, so a case of 72
 * seconds runs without waiting. The steps of a case share one PageHang and build on each other, so
 * their order matters, while each case starts with a new one. run turns a sign into the matching
 * call, and said, check and step build the expected answers. The last test repeats the path with
 * other delays, to show that the times come from the constructor.
 */
#include "core/page_hang.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;
using Answer = PageHang::Answer;
// The zero point of every script. PageHang is given only times built from it, so the expected
// check times are exact and don't depend on when the test runs.
const PageHang::Clock::time_point T0{};
constexpr const char* PAGE = "https://www.tesk.app/watchlist";

// The events a script can feed in. wait and reload are the user's two choices and both go to
// chose; the other four have a method each.
enum class Sign { stopped, answered, due, wait, reload, ended };

// One event and the full answer it must bring. An expected value of {} is a default Answer, so
// such a step also checks that no line is logged and no check time is set.
struct Step {
  int at;  // seconds after the first sign
  Sign sign;
  Answer expected;
};

// A script for one PageHang. The same sign can need a different answer depending on
// can_end_process: a reload at 12 s asks for no later check when it is true, but for one at 17 s
// when it is false.
struct HangCase {
  const char* what;
  bool can_end_process;  // WebKitGTK ends the process; WebView2 reloads and may need a new view
  std::vector<Step> steps;
};

// check_at is a moment counted from T0, not a delay from the step. A wait chosen at 11 s therefore
// expects 41, which is 11 + 30. Left out, the field keeps its default, so a check time that should
// not be there fails the comparison.
Answer said(HangStep s, std::string line = {}, std::optional<int> check_at = {}) {
  Answer answer;
  answer.step = s;
  answer.line = std::move(line);
  if (check_at) answer.check_at = T0 + std::chrono::seconds(*check_at);
  return answer;
}
// The answer that shows nothing to the user and only asks for a due call at the given second.
Answer check(int at) { return said(HangStep::nothing, {}, at); }
Answer step(HangStep s) { return said(s); }
// The seconds count from the first stopped sign, not from the question or the last wait: the page
// that answers at 50 s, after two questions and two waits, is reported as 50 s.
std::string answered_after(int seconds) {
  return std::string("the page ") + PAGE + " did not answer for " + std::to_string(seconds) + " s, then answered again";
}
// Counted like answered_after, up to the moment of the choice: asked at 10 s and reloaded at 12 s
// gives 12.
std::string reloading_after(int seconds) {
  return std::string("the page ") + PAGE + " did not answer for " + std::to_string(seconds) +
         " s; reloading it, as the user chose";
}

// Only stopped_answering is given the page's address, so the lines expected from later signs also
// prove that the hang remembers it. ended takes no time, as its answers carry neither a line nor a
// check time.
Answer run(PageHang& hang, Sign sign, PageHang::Clock::time_point now) {
  switch (sign) {
    case Sign::stopped: return hang.stopped_answering(now, PAGE);
    case Sign::answered: return hang.answered(now);
    case Sign::due: return hang.due(now);
    case Sign::wait: return hang.chose(HangChoice::wait, now);
    case Sign::reload: return hang.chose(HangChoice::reload, now);
    case Sign::ended: return hang.ended();
  }
  // Every enumerator returns above; this keeps control from running off the end of a function that
  // returns a value.
  return {};
}

// Every answer of every sign, in order: the engine's repeated reports at either documented
// cadence, the page answering at each stage, the user's two choices.
TEST(PageHang, EveryAnswerOfEachHang) {
  // The default delays used here are 10 s to the question, 30 s after a wait and 5 s after a
  // reload. A repeated report does not move the deadline: reports at 0 and 5 still ask at 10. A
  // due call that comes early repeats the pending time, as at 20 s with the check at 41. After a
  // reload at 12 that ends the process, a report at 13 begins a new hang, due at 23.
  const HangCase cases[] = {
      {"reports 5 s apart: asked 10 s after the first; reload ends it where the process can be ended",
       true,
       {{0, Sign::stopped, check(10)},
        {5, Sign::stopped, {}},
        {10, Sign::due, step(HangStep::ask)},
        {10, Sign::stopped, {}},
        {12, Sign::reload, said(HangStep::reload, reloading_after(12))},
        {13, Sign::stopped, check(23)}}},
      {"reports 15 s apart: asked 10 s after the first, before the second report",
       true,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {15, Sign::stopped, {}},
        {20, Sign::wait, check(50)},
        {30, Sign::stopped, {}},
        {45, Sign::stopped, {}},
        {50, Sign::due, step(HangStep::ask)}}},
      {"answered before being asked: no question, and the next sign starts afresh",
       true,
       {{0, Sign::stopped, check(10)},
        {4, Sign::answered, said(HangStep::nothing, answered_after(4))},
        {10, Sign::due, {}},
        {12, Sign::stopped, check(22)},
        {22, Sign::due, step(HangStep::ask)}}},
      {"answered while asked: the question closes by itself and a late choice does nothing",
       true,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {15, Sign::answered, said(HangStep::close_question, answered_after(15))},
        {15, Sign::due, {}},
        {16, Sign::reload, {}},
        {17, Sign::answered, {}}}},
      {"wait: asked again 30 s later, not sooner",
       true,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {11, Sign::wait, check(41)},
        {20, Sign::due, check(41)},
        {41, Sign::due, step(HangStep::ask)},
        {42, Sign::wait, check(72)},
        {50, Sign::answered, said(HangStep::nothing, answered_after(50))},
        {72, Sign::due, {}}}},
      {"never two questions",
       true,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {10, Sign::due, {}},
        {25, Sign::due, {}},
        {26, Sign::stopped, {}}}},
      {"a reload that brings the page back in time, where the process cannot be ended",
       false,
       {{0, Sign::stopped, check(10)},
        {5, Sign::stopped, {}},
        {10, Sign::due, step(HangStep::ask)},
        {12, Sign::reload, said(HangStep::reload, reloading_after(12), 17)},
        {14, Sign::answered, {}},
        {17, Sign::due, {}}}},
      {"a reload that brings no answer within 5 s: a new web view",
       false,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {12, Sign::reload, said(HangStep::reload, reloading_after(12), 17)},
        {15, Sign::stopped, {}},
        {16, Sign::due, check(17)},
        {17,
         Sign::due,
         said(HangStep::recreate_view,
              std::string("the page ") + PAGE + " still did not answer 5 s after its reload; making the web view anew")},
        {18, Sign::stopped, check(28)}}},
      {"the process ends while asked: the question goes, nothing is asked later",
       true,
       {{0, Sign::stopped, check(10)},
        {10, Sign::due, step(HangStep::ask)},
        {11, Sign::ended, step(HangStep::close_question)},
        {12, Sign::wait, {}},
        {41, Sign::due, {}}}},
      {"the process ends before the question",
       false,
       {{0, Sign::stopped, check(10)}, {3, Sign::ended, {}}, {10, Sign::due, {}}}},
  };
  for (const HangCase& c : cases) {
    // Made anew for each case, so no hang, question or pending reload carries over from the case
    // before.
    PageHang hang(UnresponsivePageDelays{}, c.can_end_process);
    for (const Step& s : c.steps) {
      const Answer got = run(hang, s.sign, T0 + std::chrono::seconds(s.at));
      // The three fields are compared apart, so a failure names the one that differs. The script
      // goes on after a failure, so later mismatches in the same case may only follow from the
      // first.
      EXPECT_EQ(got.step, s.expected.step) << c.what << ", at " << s.at << " s";
      EXPECT_EQ(got.check_at, s.expected.check_at) << c.what << ", at " << s.at << " s";
      EXPECT_EQ(got.line, s.expected.line) << c.what << ", at " << s.at << " s";
    }
  }
}

// Three different delays, so that two of them mixed up would show: 2 s to the question, then 3 s
// of waiting gives 5 s, then 1 s after the reload gives 6 s. The process can't be ended here,
// because only then does a reload set a check time.
TEST(PageHang, TheDelaysAreTheWindowDefinitions) {
  PageHang hang(UnresponsivePageDelays{2s, 3s, 1s}, false);
  EXPECT_EQ(hang.stopped_answering(T0, PAGE).check_at, T0 + 2s);
  EXPECT_EQ(hang.due(T0 + 2s).step, HangStep::ask);
  EXPECT_EQ(hang.chose(HangChoice::wait, T0 + 2s).check_at, T0 + 5s);
  EXPECT_EQ(hang.due(T0 + 5s).step, HangStep::ask);
  EXPECT_EQ(hang.chose(HangChoice::reload, T0 + 5s).check_at, T0 + 6s);
}

}  // namespace
}  // namespace tesk::platform
