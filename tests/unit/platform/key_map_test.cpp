/*
 * Checks the two pure lookups that turn a key press or a mouse button into a WindowAction, or into
 * nullopt when the press is left to the page. Modifiers must match exactly: one too many is as
 * much a miss as one too few.
 */
#include "core/key_map.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(KeyMap, AnswersOnlyItsOwnKeysWithExactModifiers) {
  struct Case {
    const char* what;
    KeyPress press;
    std::optional<WindowAction> expected;
  };
  // The flags after the key go by position: Ctrl, Alt, Shift, Super. Reordering the fields of
  // KeyPress would still compile but would change what these rows press.
  const Case cases[] = {
      {"F5", {Key::f5}, WindowAction::reload},
      {"Ctrl+R", {Key::r, true}, WindowAction::reload},
      {"R alone is typing", {Key::r}, std::nullopt},
      {"Ctrl+Shift+R", {Key::r, true, false, true}, std::nullopt},
      {"Alt+Left", {Key::left, false, true}, WindowAction::back},
      {"Alt+Right", {Key::right, false, true}, WindowAction::forward},
      {"Left alone moves the caret", {Key::left}, std::nullopt},
      {"Ctrl+Left moves by word", {Key::left, true}, std::nullopt},
      {"Ctrl+Q", {Key::q, true}, WindowAction::quit},
      {"Q alone", {Key::q}, std::nullopt},
      {"Ctrl+Alt+Q", {Key::q, true, true}, std::nullopt},
      {"Super+F5", {Key::f5, false, false, false, true}, std::nullopt},
      {"anything else, with Ctrl", {Key::other, true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(action_for_key(c.press), c.expected) << c.what;
}

TEST(KeyMap, MouseSideButtonsMoveThroughHistory) {
  EXPECT_EQ(action_for_button(8), WindowAction::back);
  EXPECT_EQ(action_for_button(9), WindowAction::forward);
  for (unsigned b : {1u, 2u, 3u, 4u, 5u, 10u}) EXPECT_EQ(action_for_button(b), std::nullopt) << b;
}

}  // namespace
}  // namespace tesk::platform
