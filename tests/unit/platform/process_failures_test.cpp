/*
 * Checks row by row which response each kind of failed process gets, from making the view anew for
 * the browser process to doing nothing for a frame.
 */
#include "core/process_failures.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace tesk::platform {
namespace {

using Response = ProcessFailureResponse;

TEST(ProcessFailures, EachProcessHasItsAnswer) {
  const std::pair<FailedProcess, Response> cases[] = {
      {FailedProcess::browser, Response::recreate_view},
      {FailedProcess::page, Response::report_crash},
      {FailedProcess::page_unresponsive, Response::hang},
      {FailedProcess::frame, Response::nothing},
      {FailedProcess::other, Response::nothing},
  };
  // The cast makes the value printable, as a scoped enum has no stream output of its own.
  for (const auto& [process, expected] : cases)
    EXPECT_EQ(respond_to_failure(process), expected) << static_cast<int>(process);
}

}  // namespace
}  // namespace tesk::platform
