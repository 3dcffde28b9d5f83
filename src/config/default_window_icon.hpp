#pragma once

#include <array>
#include <cstdint>

namespace tesk {

inline constexpr int DEFAULT_WINDOW_ICON_SIZE = 32;

// 32 x 32 straight-alpha RGBA, rows top to bottom. Generated at build time from
// icons/32x32.png (tools/icon_rgba), so the window icon always matches the icon files.
extern const std::array<std::uint8_t, 4096> DEFAULT_WINDOW_ICON_RGBA;

static_assert(DEFAULT_WINDOW_ICON_SIZE * DEFAULT_WINDOW_ICON_SIZE * 4 == 4096);

}  // namespace tesk
