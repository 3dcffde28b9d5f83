#pragma once

// Where the hand-off being made came from. The shell's hooks take only a URL, and hand it on
// from inside the call; the window that asked its hook says, for the length of that call,
// whose request it is, and the opener reads it. Outside any such call the request is the
// application's own (its menus, its deep links).

#include "core/hand_off_policy.hpp"

namespace tesk::platform {

class HandOffScope {
 public:
  explicit HandOffScope(HandOffSource source);
  ~HandOffScope();
  HandOffScope(const HandOffScope&) = delete;
  HandOffScope& operator=(const HandOffScope&) = delete;

  static HandOffSource current();

 private:
  HandOffSource previous_;
};

}  // namespace tesk::platform
