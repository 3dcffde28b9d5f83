#pragma once

// The bound on a launch that finds a copy already running: it hands its command line over
// within this time, or gives up with this error, on every backend.

#include <chrono>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

// How long a launch waits for the running copy before giving up on it.
inline constexpr std::chrono::seconds RUNNING_COPY_ANSWER_LIMIT{5};

// The error of a launch whose running copy did not answer in time.
Error running_copy_did_not_answer();

}  // namespace tesk::platform
