#pragma once

// The last check before a URL leaves for another program. Every hand-off of every backend
// passes here, whichever path led to it (a navigation, a new window, the context menu, a
// dropped file, the page bridge): the web's own schemes go on, a few schemes never do, and
// any other program starts only once the user has said yes to it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/hand_off_policy.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform {

// What a backend does for the check: the system's own handlers and a dialog over the window.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Starts the system's default handler for the URL without waiting for it; `failed` is called
  // on the main thread if the system refuses it or cannot start a program.
  virtual void open(std::string url, BrowserOpener::Failed failed) = 0;
  // The name of the program that would open URLs of this scheme, as the system shows it, or
  // nothing when no program would.
  virtual std::optional<std::string> program_for(std::string_view scheme) = 0;
  // Puts the question in a modal dialog over the window, Cancel the default, and calls `answer`
  // once: true for Open, false for anything else (Cancel, Escape, the dialog closed).
  virtual void ask(const OpenQuestion& question, std::function<void(bool open)> answer) = 0;
};

// Why the URL may not be handed to another program whatever asked, or empty when it may be
// (subject to where the request came from).
std::string_view refusal_to_hand_off(std::string_view url);

// A page's own request to open a URL (the page bridge): handed to the opener, a late failure
// written as a line, since the page has had its answer by then.
Status open_for_page(BrowserOpener* opener, const std::string& url);

// The backend's opener behind that check.
std::unique_ptr<BrowserOpener> checked_opener(std::unique_ptr<SystemOpener> system);

}  // namespace tesk::platform
