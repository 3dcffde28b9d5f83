/*
 * Turns a window's place into a small key=value text and back, and picks the size and position a
 * window opens with. Parsing goes line by line through to_rect and to_int, which refuse malformed
 * or out-of-range numbers, so a parsed place has coordinates within MAX_COORDINATE and sizes of at
 * least 1. decide_start_place then tests that place against the present monitors through
 * title_bar_monitor, and falls back to the default size without a position. The functions share no
 * state and touch no files themselves.
 */
#include "core/window_place.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace tesk::platform {
namespace {

constexpr std::string_view VERSION = "1";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<int> to_int(std::string_view s, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The number must fill all of s: "12px" leaves end at the 'p' and fails, as do empty text and a
  // leading '+'. A value too large for int is reported through ec.
  if (ec != std::errc{} || end != s.data() + s.size() || value < low || value > high) return std::nullopt;
  return value;
}

// "x,y,width,height"
std::optional<ScreenRect> to_rect(std::string_view s) {
  std::array<int, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first three numbers need a comma after them, while the last takes all that remains. For
    // "1,2,3,4,5" the fourth part is therefore "4,5", which to_int refuses.
    const auto comma = i + 1 < parts.size() ? s.find(',') : s.npos;
    const bool size = i >= 2;
    auto v = to_int(trim(s.substr(0, comma)), size ? 1 : -MAX_COORDINATE, MAX_COORDINATE);
    if (!v || (i + 1 < parts.size() && comma == s.npos)) return std::nullopt;
    parts[i] = *v;
    s = comma == s.npos ? std::string_view{} : s.substr(comma + 1);
  }
  return ScreenRect{parts[0], parts[1], parts[2], parts[3]};
}

std::string rect_text(const ScreenRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// The length two spans share, or 0 when they are apart. A window at 1900, 800 wide, on a monitor
// at 0, 1920 wide, gives min(2700, 1920) - max(1900, 0) = 20.
int overlap(int a, int a_len, int b, int b_len) { return std::max(0, std::min(a + a_len, b + b_len) - std::max(a, b)); }

// The monitor on which a person can grab the window's title bar, if any.
const ScreenRect* title_bar_monitor(const ScreenRect& window, const std::vector<ScreenRect>& monitors,
                                    const ScreenRect& preferred) {
  const ScreenRect* found = nullptr;
  for (const ScreenRect& m : monitors) {
    const bool top_inside = window.y >= m.y && window.y + TITLE_BAR_HEIGHT <= m.y + m.height;
    // A window narrower than the grip can never overlap by that much, so it has to lie on the
    // monitor with its full width instead.
    const int grip = std::min(TITLE_BAR_GRIP, window.width);
    if (!top_inside || overlap(window.x, window.width, m.x, m.width) < grip) continue;
    // The preferred monitor wins wherever it stands in the list, but only if its position and size
    // are unchanged. Otherwise the first match in list order is taken.
    if (m == preferred) return &m;
    if (found == nullptr) found = &m;
  }
  return found;
}

}  // namespace

std::string window_place_file_name(std::string_view label) {
  std::string name = "window-";
  for (char c : label) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Replacement is byte by byte, separators and dots included: "a/b.c" gives
    // "window-a_b_c.place", and a letter of two UTF-8 bytes gives two underscores.
    name += plain ? c : '_';
  }
  return name + ".place";
}

std::string serialize_window_place(const WindowPlace& place) {
  return "version=" + std::string(VERSION) + "\nnormal=" + rect_text(place.normal) +
         "\nmaximized=" + (place.maximized ? "1" : "0") + "\nmonitor=" + rect_text(place.monitor) + "\n";
}

Result<WindowPlace> parse_window_place(std::string_view text) {
  WindowPlace place;
  bool version = false, normal = false, maximized = false, monitor = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == text.npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == line.npos) return fail("a line without '=': " + std::string(line.substr(0, 40)));
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    // Marks a key as met and tells whether it had been met before, so a second "normal" line fails
    // the parse instead of overriding the first.
    auto seen = [&](bool& flag) {
      const bool again = flag;
      flag = true;
      return again;
    };
    bool ok = true;
    if (key == "version") {
      ok = !seen(version) && value == VERSION;
    } else if (key == "normal") {
      const auto rect = to_rect(value);
      ok = !seen(normal) && rect.has_value();
      if (rect) place.normal = *rect;
    } else if (key == "maximized") {
      ok = !seen(maximized) && (value == "0" || value == "1");
      place.maximized = value == "1";
    } else if (key == "monitor") {
      const auto rect = to_rect(value);
      ok = !seen(monitor) && rect.has_value();
      if (rect) place.monitor = *rect;
    }  // other keys: written by a later version, not needed here
    if (!ok) return fail("a bad or repeated value for " + std::string(key.substr(0, 40)));
  }
  // All four keys are required; a missing one is an error, not a place with default values left in
  // it.
  if (!version || !normal || !maximized || !monitor) return fail("incomplete");
  return place;
}

StartPlace decide_start_place(const std::optional<WindowPlace>& saved, const std::vector<ScreenRect>& monitors,
                              LogicalSize default_size, std::optional<LogicalSize> min_size) {
  const StartPlace centred{default_size.width, default_size.height, std::nullopt, false};
  if (!saved) return centred;
  const ScreenRect* monitor = title_bar_monitor(saved->normal, monitors, saved->monitor);
  if (monitor == nullptr) return centred;
  const LogicalSize least = min_size.value_or(LogicalSize{1, 1});
  // A monitor smaller than it was shrinks the window, never below its minimum.
  const int width = std::max(least.width, std::min(saved->normal.width, monitor->width));
  // A saved 1600x900 on a 1280x720 monitor becomes 1280x720. With a minimum width of 1300 it
  // becomes 1300x720, as the minimum is applied last and wins over the monitor.
  const int height = std::max(least.height, std::min(saved->normal.height, monitor->height));
  return StartPlace{width, height, ScreenPoint{saved->normal.x, saved->normal.y}, saved->maximized};
}

}  // namespace tesk::platform
