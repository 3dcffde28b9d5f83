/*
 * Tells which loads wait for a server and numbers them, so a wait that began for an older load is
 * ignored: once load 2 has started, sign_due(1) answers none.
 */
#include "core/connecting.hpp"

#include <string>

#include "tesk/platform/local_content.hpp"

namespace tesk::platform {

bool waits_for_a_server(std::string_view uri) {
  const auto parsed = url::Url::parse(std::string(uri));
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") && !is_local_content(*parsed);
}

unsigned PendingLoad::started(bool web_page_shown) {
  pending_ = true;
  web_page_shown_ = web_page_shown;
  return ++load_;
}

ConnectingSign PendingLoad::sign_due(unsigned load) const {
  if (!pending_ || load != load_) return ConnectingSign::none;
  return web_page_shown_ ? ConnectingSign::line : ConnectingSign::page;
}

}  // namespace tesk::platform
