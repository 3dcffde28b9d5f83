#pragma once

// The keys and mouse buttons a window answers by itself, before the page sees them: reload,
// history, quit. Zoom and developer tools have none. A backend converts its events into a
// KeyPress or a button number and applies the action.

#include <optional>

namespace tesk::platform {

enum class Key { f5, r, q, left, right, other };

struct KeyPress {
  Key key = Key::other;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
};

enum class WindowAction { reload, back, forward, quit };

std::optional<WindowAction> action_for_key(const KeyPress& press);
// Buttons by their X11 numbers: 8 is a mouse's back button, 9 its forward button.
std::optional<WindowAction> action_for_button(unsigned button);

}  // namespace tesk::platform
