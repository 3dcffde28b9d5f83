#include "core/connecting.hpp"

namespace tesk::platform {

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
