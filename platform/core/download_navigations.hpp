#pragma once

// A link to a file is a navigation that turns into a download. WebView2 ends that navigation as
// a failure (IsSuccess FALSE, CONNECTION_ABORTED) and raises DownloadStarting after it
// (WebView2Feedback #4417, #5172), so a connection that really broke and a download look alike
// until the download starts. An aborted navigation is held until its download starts, or until
// WAIT has passed without one; either order of the two events is taken.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tesk::platform {

class DownloadNavigations {
 public:
  static constexpr std::chrono::milliseconds WAIT{1000};

  // A navigation ended aborted. True: its download has already started, it is no failure;
  // false: it is held, and the backend calls expired() once WAIT has passed.
  bool aborted(std::uint64_t id, std::string uri);
  // A download started: the held navigation it ends, if any, which is then no failure.
  std::optional<std::uint64_t> download_started(std::string_view uri);
  // WAIT passed: true when the navigation is still held, a failure after all.
  bool expired(std::uint64_t id);

 private:
  struct Held {
    std::uint64_t id = 0;
    std::string uri;
  };
  std::deque<Held> held_;
  std::deque<std::string> started_;  // downloads whose navigation has not ended yet, newest last
};

}  // namespace tesk::platform
