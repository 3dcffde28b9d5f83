#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// Recognises a link of a configured scheme as the sole command-line argument, keeps it as
// the current link and raises the open-URL event for it.
class Win32DeepLinks final : public DeepLinks {
 public:
  explicit Win32DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  Result<std::optional<std::vector<url::Url>>> current() override;
  void on_open_url(OpenUrlHandler handler) override;

  // Applies the command-line rule to an argument list (executable first).
  void handle_arguments(const std::vector<std::string>& argv);

 private:
  std::vector<std::string> schemes_;
  std::mutex mutex_;  // guards current_ while the event is raised
  std::optional<std::vector<url::Url>> current_;
  std::vector<OpenUrlHandler> handlers_;
};

}  // namespace tesk::platform::win32
