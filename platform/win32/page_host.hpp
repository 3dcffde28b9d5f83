#pragma once

#include <string>

#include "core/application_core.hpp"
#include "core/page_bridge.hpp"

namespace tesk::platform::win32 {

// What the page bridge's commands read and do on Windows: the application's windows as
// Win32 reports them, the monitors, the cursor and the browser opener.
class Win32PageHost final : public PageCommandHost {
 public:
  explicit Win32PageHost(ApplicationCore& app) : app_(app) {}

  std::vector<std::string> window_labels() override { return app_.window_labels(); }
  std::optional<WindowFacts> window(std::string_view label) override;
  std::optional<MonitorFacts> current_monitor(std::string_view label) override;
  std::optional<MonitorFacts> primary_monitor() override;
  std::vector<MonitorFacts> monitors() override;
  std::optional<PixelPosition> cursor_position() override;
  Status open_url(const std::string& url) override;

 private:
  ApplicationCore& app_;
};

}  // namespace tesk::platform::win32
