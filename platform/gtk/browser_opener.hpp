#pragma once

#include "core/opener_check.hpp"

namespace tesk::platform::gtk {

// The desktop's default handlers for URL schemes, through GIO, and the question before one
// starts, as a dialog over the window.
class GioSystemOpener final : public SystemOpener {
 public:
  void open(std::string url, BrowserOpener::Failed failed) override;
  std::optional<std::string> program_for(std::string_view scheme) override;
  void ask(const OpenQuestion& question, std::function<void(bool open)> answer) override;
};

}  // namespace tesk::platform::gtk
