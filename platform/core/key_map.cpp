/*
 * Looks up the window's action for a key press in a fixed table, and for a mouse button by its
 * number; an empty result means that the window has no action for it.
 */
#include "core/key_map.hpp"

#include <array>

namespace tesk::platform {
namespace {

struct Binding {
  KeyPress press;
  WindowAction action;
};

// The flags follow the key in the order ctrl, alt, shift, super, and those left out are false:
// {Key::left, false, true} is Alt+Left.
constexpr std::array BINDINGS = {
    Binding{{Key::f5}, WindowAction::reload},
    Binding{{Key::r, true}, WindowAction::reload},
    Binding{{Key::left, false, true}, WindowAction::back},
    Binding{{Key::right, false, true}, WindowAction::forward},
    Binding{{Key::q, true}, WindowAction::quit},
};

}  // namespace

std::optional<WindowAction> action_for_key(const KeyPress& press) {
  if (press.key == Key::other) return std::nullopt;
  for (const Binding& b : BINDINGS) {
    // Modifiers must match exactly: Ctrl+Shift+R or Ctrl+Alt+Left belong to someone else.
    if (b.press.key == press.key && b.press.ctrl == press.ctrl && b.press.alt == press.alt &&
        b.press.shift == press.shift && b.press.super == press.super)
      return b.action;
  }
  return std::nullopt;
}

std::optional<WindowAction> action_for_button(unsigned button) {
  if (button == 8) return WindowAction::back;
  if (button == 9) return WindowAction::forward;
  return std::nullopt;
}

}  // namespace tesk::platform
