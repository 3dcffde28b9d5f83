#pragma once

#include "tesk/platform/application.hpp"

namespace tesk::platform::gtk {

// Opens URLs with the desktop's default handler for their scheme, through GIO.
class GioBrowserOpener final : public BrowserOpener {
 public:
  Status open_url(std::string url) override;
};

}  // namespace tesk::platform::gtk
