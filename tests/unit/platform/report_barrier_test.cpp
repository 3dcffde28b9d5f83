/*
 * Checks that a ReportBarrier settles a held decision only once the page's reports have come in.
 * hold gives a ticket, counted says how many reports that decision needs, received adds one
 * report, and expired or a missing count closes the decision. Decisions settle in the order they
 * were held, and committed starts the count again for a new document. play runs such steps from
 * short texts, so a case reads as the order of events.
 */
#include "core/report_barrier.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tesk::platform {
namespace {

// Plays a script of steps on a barrier and returns the decisions, in the order made:
// "hold A", "count A 2", "nocount A", "expire A", "report", "commit".
std::vector<std::string> play(const std::vector<std::string>& steps) {
  ReportBarrier barrier;
  // Lets a script call a ticket by name. A step for a name that was never held throws from at and
  // fails the test.
  std::map<std::string, std::uint64_t> tickets;
  std::vector<std::string> decided;
  for (const std::string& step : steps) {
    std::istringstream words(step);
    std::string verb, name;
    // Set here because a step without a number leaves it untouched: after report or hold A the
    // stream has nothing more to read.
    std::uint64_t count = 0;
    words >> verb >> name >> count;
    if (verb == "hold")
      tickets[name] = barrier.hold([&decided, name](bool in) { decided.push_back(name + (in ? " in" : " closed")); });
    else if (verb == "count")
      barrier.counted(tickets.at(name), count);
    else if (verb == "nocount")
      barrier.counted(tickets.at(name), std::nullopt);
    else if (verb == "expire")
      barrier.expired(tickets.at(name));
    else if (verb == "report")
      barrier.received();
    else if (verb == "commit")
      barrier.committed();
    else
      ADD_FAILURE() << "unknown step " << step;
  }
  // A decision still waiting leaves no entry, so an expected empty list means that nothing was
  // settled, neither in nor closed.
  return decided;
}

TEST(ReportBarrier, ADecisionWaitsForEveryReportThePageSentInEitherOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> decided;
  };
  // In hold A, count A 2, report, one of two reports is in, so A waits. After two reports and a
  // commit the tally is back at zero, so a count of 1 waits as well. B with a count of 0 is ready
  // at once but stays behind A until A settles or expires.
  const std::vector<Case> cases = {
      {"the report came before the engine's event", {"report", "hold A", "count A 1"}, {"A in"}},
      {"the report comes after the engine's event and the count", {"hold A", "count A 1", "report"}, {"A in"}},
      {"the report comes between the event and the count", {"hold A", "report", "count A 1"}, {"A in"}},
      {"no report was sent: nothing to wait for", {"hold A", "count A 0"}, {"A in"}},
      {"waits while reports are missing", {"hold A", "count A 2", "report"}, {}},
      {"a report that never comes fails closed", {"hold A", "count A 1", "expire A", "report"}, {"A closed"}},
      {"a page that cannot count fails closed", {"hold A", "nocount A", "report"}, {"A closed"}},
      {"expired before the count came back", {"hold A", "expire A", "count A 0"}, {"A closed"}},
      {"decisions settle in the order they were held",
       {"hold A", "hold B", "count B 0", "count A 1", "report"}, {"A in", "B in"}},
      {"a later decision waits behind an earlier one that waits",
       {"hold A", "hold B", "count A 1", "count B 0"}, {}},
      {"an earlier one failing lets the later one through",
       {"hold A", "hold B", "count A 1", "count B 0", "expire A"}, {"A closed", "B in"}},
      {"a new document counts from zero", {"report", "report", "commit", "hold A", "count A 1"}, {}},
      {"a new document's report", {"report", "commit", "hold A", "count A 1", "report"}, {"A in"}},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.steps), c.decided) << c.what;
}

TEST(ReportBarrier, ADecisionMayHoldAnotherWhileSettling) {
  ReportBarrier barrier;
  std::vector<std::string> decided;
  std::uint64_t second = 0;
  // The callback calls hold on the barrier that is running it, so the barrier must cope with its
  // list growing while it settles.
  const std::uint64_t first = barrier.hold([&](bool) {
    decided.push_back("first");
    second = barrier.hold([&](bool in) { decided.push_back(in ? "second in" : "second closed"); });
  });
  barrier.counted(first, 0);
  // The second decision has no count yet, so the same call must not settle it.
  EXPECT_EQ(decided, std::vector<std::string>{"first"});
  barrier.counted(second, 0);
  EXPECT_EQ(decided, (std::vector<std::string>{"first", "second in"}));
  // Settled decisions are removed, those added during settling included.
  EXPECT_EQ(barrier.held(), 0u);
}

}  // namespace
}  // namespace tesk::platform
