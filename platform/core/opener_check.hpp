#pragma once

// The last check before a URL leaves for another program. Every hand-off of every backend
// passes here, whichever path led to it (a navigation, a new window, the context menu, a
// dropped file, the page bridge): a local file handed to the system would be opened by its
// program, or run.

#include <memory>
#include <string>
#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk::platform {

// Why the URL may not be handed to another program, or empty when it may.
std::string_view refusal_to_hand_off(std::string_view url);

// The backend's opener behind that check.
std::unique_ptr<BrowserOpener> checked_opener(std::unique_ptr<BrowserOpener> opener);

}  // namespace tesk::platform
