#pragma once

// One HTTP GET at a time over WinHTTP, for the update check: the system's proxy settings,
// bounded times and a bounded body, no redirects (an answer must come from the address the
// signed manifest or the build names). Runs on the updater's thread; blocking.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

struct FetchLimits {
  std::uint64_t max_bytes = 0;            // a longer body is refused as it arrives
  std::chrono::milliseconds wait{30'000};  // for the name, the connection and each answer
  std::chrono::milliseconds whole{60'000}; // for the whole body
};

// Called with each piece of the body as it arrives; an error stops the transfer.
using BodySink = std::function<Status(std::span<const std::uint8_t>)>;

class HttpClient {
 public:
  // `stop` is read between pieces: set, the transfer ends with an error at the next one.
  static Result<HttpClient> open(const std::atomic<bool>& stop);

  // GETs `url` (http or https) and hands the body to `sink`. An answer other than 200, a body
  // over the limit, a time-out or a broken connection is an error naming what went wrong.
  Status get(const std::string& url, const FetchLimits& limits, const BodySink& sink) const;

 private:
  struct Close {
    void operator()(void* handle) const noexcept { WinHttpCloseHandle(handle); }
  };
  using Handle = std::unique_ptr<void, Close>;

  HttpClient(Handle session, const std::atomic<bool>& stop) : session_(std::move(session)), stop_(&stop) {}

  Handle session_;
  const std::atomic<bool>* stop_;
};

}  // namespace tesk::platform::win32
