#pragma once

#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

// Opens URLs with the handler Windows associates with their scheme (ShellExecuteExW, no verb).
class ShellBrowserOpener final : public BrowserOpener {
 public:
  Status open_url(std::string url) override;
};

}  // namespace tesk::platform::win32
