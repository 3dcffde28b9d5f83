/*
 * Keeps the latest link found in an argument list and passes it to the registered handlers. An
 * argument list without a matching link changes nothing, so the earlier link stays current.
 */
#include "core/deep_link_facility.hpp"

#include "core/command_line.hpp"

namespace tesk::platform {

Result<std::optional<std::vector<url::Url>>> CommandLineDeepLinks::current() {
  std::lock_guard lock(mutex_);
  return current_;
}

void CommandLineDeepLinks::on_open_url(OpenUrlHandler handler) { handlers_.push_back(std::move(handler)); }

void CommandLineDeepLinks::handle_arguments(const std::vector<std::string>& argv) {
  auto link = deep_link_from_arguments(argv, schemes_);
  if (!link) return;
  std::lock_guard lock(mutex_);
  // Stored before the handlers run; this copy leaves the original free to move into the event.
  current_ = std::vector<url::Url>{*link};
  const std::vector<url::Url> event{std::move(*link)};
  for (const auto& handler : handlers_) handler(event);
}

}  // namespace tesk::platform
