/*
 * Moves each pixel's alpha byte from last to first, and doubles the underscores of menu texts.
 */
#include "core/tray_encoding.hpp"

namespace tesk::platform {

Result<std::vector<std::uint8_t>> to_argb32_network_order(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return fail("the tray icon image is empty");
  // Both sides are widened before multiplying, so the product is not computed in int; the check
  // above keeps negative sizes from turning into huge ones.
  const auto pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.rgba.size() != pixels * 4)
    return fail("the tray icon image holds " + std::to_string(image.rgba.size()) + " bytes, not " +
                std::to_string(pixels * 4) + " for " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels");
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // The bytes 10, 20, 30, 255 come out as 255, 10, 20, 30.
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

std::string to_menu_label(std::string_view text) {
  std::string label;
  label.reserve(text.size());
  for (const char c : text) {
    // "save_as" becomes "save__as".
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

}  // namespace tesk::platform
