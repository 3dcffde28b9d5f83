#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tesk::tools {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // straight-alpha RGBA, rows top to bottom
};

// Largest width or height accepted; bounds the memory an input can make us allocate.
inline constexpr std::uint32_t PNG_MAX_DIMENSION = 8192;

// Decodes a non-interlaced 8-bit RGBA PNG (colour type 6), the only kind the icon
// script writes. Anything else, or a damaged file, gives a message saying why.
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> file);

}  // namespace tesk::tools
