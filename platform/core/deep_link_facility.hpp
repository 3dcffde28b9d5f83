#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk::platform {

// The deep-link facility as every backend has it: recognises a link of a configured scheme
// as the sole command-line argument, keeps it as the current link and raises the open-URL
// event for it. Backends only feed it argument lists (their own, and each second launch's).
class CommandLineDeepLinks final : public DeepLinks {
 public:
  explicit CommandLineDeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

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

}  // namespace tesk::platform
