#pragma once

namespace tesk::platform::gtk {

// The one isolated script world of the top document that holds all of our own scripts (the
// page bridge's half and the activation reporter) and their message handlers: pages cannot
// reach it. One world, not one per script: the engine builds a fresh global object for every
// world a script runs in, on every page.
inline constexpr const char* SHELL_SCRIPT_WORLD = "tesk-platform";

}  // namespace tesk::platform::gtk
