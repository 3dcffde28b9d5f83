#pragma once

// Where a window opens: the place it had when it last closed, when that place still fits
// the monitors, else the definition's size, centred. The saved place is read back from a
// file anyone could have edited, so nothing in it is trusted before it is checked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct WindowPlace {
  ScreenRect normal;  // position of the frame, size of the content, when not maximized
  bool maximized = false;
  ScreenRect monitor;  // the monitor it was on
  bool operator==(const WindowPlace&) const = default;
};

struct StartPlace {
  int width = 0;
  int height = 0;
  std::optional<ScreenPoint> position;  // of the frame; none: centred
  bool maximized = false;
  bool operator==(const StartPlace&) const = default;
};

// Coordinates and sizes outside these bounds are not a place any screen has.
inline constexpr int MAX_COORDINATE = 100000;
// The height of the strip along the window's top edge that must be on a monitor, and the
// width of it a person needs to grab the window by its title bar.
inline constexpr int TITLE_BAR_HEIGHT = 32;
inline constexpr int TITLE_BAR_GRIP = 100;

// The file a window's place is kept in, named after its label.
std::string window_place_file_name(std::string_view label);

std::string serialize_window_place(const WindowPlace& place);
Result<WindowPlace> parse_window_place(std::string_view text);

// The saved place when its title bar is on one of the monitors (its size kept within that
// monitor and never below the minimum), else the default size, centred.
StartPlace decide_start_place(const std::optional<WindowPlace>& saved, const std::vector<ScreenRect>& monitors,
                              LogicalSize default_size, std::optional<LogicalSize> min_size);

}  // namespace tesk::platform
