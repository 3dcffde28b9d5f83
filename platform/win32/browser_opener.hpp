#pragma once

#include <functional>

#include "core/opener_check.hpp"

namespace tesk::platform::win32 {

// The handlers Windows associates with URL schemes (ShellExecuteExW, no verb), and the
// question before one starts, as a task dialog over the window. Both run from the message loop
// after the engine's event that asked has returned, never inside it.
class ShellSystemOpener final : public SystemOpener {
 public:
  using Later = std::function<void(std::function<void()> task)>;
  explicit ShellSystemOpener(Later later) : later_(std::move(later)) {}

  void open(std::string url, BrowserOpener::Failed failed) override;
  std::optional<std::string> program_for(std::string_view scheme) override;
  void ask(const OpenQuestion& question, std::function<void(bool open)> answer) override;

 private:
  Later later_;
};

}  // namespace tesk::platform::win32
