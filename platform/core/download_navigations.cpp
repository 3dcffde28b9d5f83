#include "core/download_navigations.hpp"

#include <algorithm>

namespace tesk::platform {
namespace {

// Downloads started with no navigation around them (a download attribute, the context menu)
// are remembered too; a few are enough to meet their navigation, if they have one.
constexpr std::size_t REMEMBERED = 8;

}  // namespace

bool DownloadNavigations::aborted(std::uint64_t id, std::string uri) {
  if (const auto started = std::ranges::find(started_, uri); started != started_.end()) {
    started_.erase(started);
    return true;
  }
  held_.push_back({id, std::move(uri)});
  return false;
}

std::optional<std::uint64_t> DownloadNavigations::download_started(std::string_view uri) {
  const auto held = std::ranges::find(held_, uri, &Held::uri);
  if (held == held_.end()) {
    started_.emplace_back(uri);
    if (started_.size() > REMEMBERED) started_.pop_front();
    return std::nullopt;
  }
  const std::uint64_t id = held->id;
  held_.erase(held);
  return id;
}

bool DownloadNavigations::expired(std::uint64_t id) {
  const auto held = std::ranges::find(held_, id, &Held::id);
  if (held == held_.end()) return false;
  held_.erase(held);
  return true;
}

}  // namespace tesk::platform
