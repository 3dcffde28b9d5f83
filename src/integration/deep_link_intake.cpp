#include "integration/deep_link_intake.hpp"

#include "integration/deep_link_routing.hpp"
#include "shell/presentation.hpp"

namespace tesk {

void route_startup_deep_link(platform::AppHandle app) {
  platform::DeepLinks* links = app->deep_links();
  if (links == nullptr) return;
  const auto current = links->current();
  // Only the first link is routed; a failed query or an empty record routes nothing.
  if (!current || !*current || (*current)->empty()) return;
  route_deep_link(app, (*current)->front().href());
}

void route_deep_link_event(platform::AppHandle app, const std::vector<url::Url>& urls) {
  for (const url::Url& link : urls) route_deep_link(app, link.href());
}

void subscribe_deep_link_listener(platform::AppHandle app) {
  platform::DeepLinks* links = app->deep_links();
  if (links == nullptr) return;
  links->on_open_url([app](const std::vector<url::Url>& urls) { route_deep_link_event(app, urls); });
}

void on_second_launch(platform::AppHandle app, const std::vector<std::string>& /*argv*/, const std::string& /*cwd*/) {
  // The link, if any, was routed just before by the open-URL event.
  show_main_window(app);
}

}  // namespace tesk
