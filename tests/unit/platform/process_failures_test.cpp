#include "core/process_failures.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

using namespace std::chrono_literals;
using Response = ProcessFailureResponse;
const ProcessFailures::Clock::time_point T0{};

TEST(ProcessFailures, EachProcessHasItsAnswer) {
  const std::pair<FailedProcess, Response> cases[] = {
      {FailedProcess::browser, Response::recreate_view},
      {FailedProcess::page, Response::report_crash},
      {FailedProcess::page_unresponsive, Response::wait},
      {FailedProcess::frame, Response::nothing},
      {FailedProcess::other, Response::nothing},
  };
  for (const auto& [process, expected] : cases) {
    ProcessFailures failures;
    EXPECT_EQ(failures.failed(process, T0), expected) << static_cast<int>(process);
  }
}

// Reports while the page stays hung, as the engine repeats them every few seconds.
Response hang(ProcessFailures& failures, ProcessFailures::Clock::time_point from, std::chrono::seconds length,
              std::chrono::seconds every = 5s) {
  Response last = Response::nothing;
  for (auto at = from; at <= from + length; at += every) last = failures.failed(FailedProcess::page_unresponsive, at);
  return last;
}

TEST(ProcessFailures, AHungPageCountsAsCrashedOnlyOnceTheGraceHasPassed) {
  ProcessFailures failures;
  EXPECT_EQ(hang(failures, T0, UNRESPONSIVE_PAGE_GRACE - 5s), Response::wait);
  EXPECT_EQ(failures.failed(FailedProcess::page_unresponsive, T0 + UNRESPONSIVE_PAGE_GRACE), Response::report_crash);
  // Answered once: the next report starts a new grace.
  EXPECT_EQ(failures.failed(FailedProcess::page_unresponsive, T0 + UNRESPONSIVE_PAGE_GRACE + 5s), Response::wait);
}

TEST(ProcessFailures, APageThatAnsweredBetweenHangsStartsAfresh) {
  struct Case {
    const char* what;
    bool answered;
    std::chrono::seconds gap;
  };
  const Case cases[] = {
      {"a document committed in between", true, 5s},
      {"no report for longer than the gap", false, UNRESPONSIVE_REPORT_GAP + 1s},
  };
  for (const Case& c : cases) {
    ProcessFailures failures;
    const auto first_end = T0 + UNRESPONSIVE_PAGE_GRACE - 5s;
    EXPECT_EQ(hang(failures, T0, UNRESPONSIVE_PAGE_GRACE - 5s), Response::wait) << c.what;
    if (c.answered) failures.page_answered();
    EXPECT_EQ(hang(failures, first_end + c.gap, UNRESPONSIVE_PAGE_GRACE - 5s), Response::wait) << c.what;
  }
}

TEST(ProcessFailures, ACrashOrANewViewEndsAHang) {
  for (const FailedProcess ended : {FailedProcess::page, FailedProcess::browser}) {
    ProcessFailures failures;
    EXPECT_EQ(hang(failures, T0, 15s), Response::wait);
    failures.failed(ended, T0 + 16s);
    EXPECT_EQ(failures.failed(FailedProcess::page_unresponsive, T0 + UNRESPONSIVE_PAGE_GRACE + 1s), Response::wait);
  }
}

}  // namespace
}  // namespace tesk::platform
