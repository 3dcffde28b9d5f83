#pragma once

// Notices on the desktop through the tray icon's balloon (a toast on Windows 10 and 11).
// Windows shows one balloon per icon: a newer one replaces the one showing, and only the one
// showing can be withdrawn, clicked or dismissed.

#include <cstdint>
#include <functional>
#include <string>

namespace tesk::platform::win32 {

struct Balloon {
  std::string title;
  std::string body;
};

class Balloons {
 public:
  using Id = std::uint64_t;  // 0: nothing was shown

  virtual ~Balloons() = default;
  // Shows the balloon in place of any other; `clicked` runs if the user clicks it while it is
  // the one showing, `dismissed` if it leaves the desktop otherwise: timed out, closed by the
  // user, or replaced by a newer one (never when withdrawn).
  virtual Id show_balloon(const Balloon& balloon, std::function<void()> clicked,
                          std::function<void()> dismissed) = 0;
  // Takes the balloon off the desktop if it is still the one showing.
  virtual void withdraw_balloon(Id id) = 0;
};

}  // namespace tesk::platform::win32
