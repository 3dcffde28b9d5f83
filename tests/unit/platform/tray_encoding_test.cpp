/*
 * Checks the two conversions a tray icon needs: pixels from RGBA to ARGB bytes, with errors for a
 * buffer that doesn't fit its size, and menu text with its underscores escaped.
 */
#include "core/tray_encoding.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(TrayEncoding, PixmapIsArgbInNetworkByteOrder) {
  // Two pixels, every channel distinct, one of them translucent: a swapped or
  // premultiplied channel shows up as a wrong byte.
  const std::uint8_t rgba[] = {0x11, 0x22, 0x33, 0xff, 0xa0, 0xb0, 0xc0, 0x40};
  // The alpha byte moves from last to first in each pixel: 11 22 33 ff becomes ff 11 22 33.
  auto argb = to_argb32_network_order(Image{2, 1, rgba});
  ASSERT_TRUE(argb) << argb.error().message;
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0xff, 0x11, 0x22, 0x33, 0x40, 0xa0, 0xb0, 0xc0}));
}

TEST(TrayEncoding, PixmapRejectsBuffersThatDoNotMatchTheSize) {
  const std::uint8_t rgba[16] = {};
  struct Case {
    Image image;
    const char* error;
  };
  // A size needs width x height x 4 bytes, so 2 x 1 needs 8. The row -2 x -2 multiplies out to
  // exactly 16, so it is refused only if the sign is checked before the product.
  const Case cases[] = {
      {{2, 1, rgba}, "the tray icon image holds 16 bytes, not 8 for 2 x 1 pixels"},
      {{3, 3, rgba}, "the tray icon image holds 16 bytes, not 36 for 3 x 3 pixels"},
      {{0, 4, rgba}, "the tray icon image is empty"},
      {{-2, -2, rgba}, "the tray icon image is empty"},
  };
  for (const auto& c : cases) {
    auto argb = to_argb32_network_order(c.image);
    ASSERT_FALSE(argb) << c.error;
    EXPECT_EQ(argb.error().message, c.error);
  }
  EXPECT_TRUE(to_argb32_network_order(Image{2, 2, rgba}));
}

// Each underscore is doubled, since a single one would mark an access key.
TEST(TrayEncoding, MenuLabelsShowUnderscoresLiterally) {
  const std::pair<const char*, const char*> cases[] = {
      {"Show Tesk", "Show Tesk"},
      {"snake_case", "snake__case"},
      {"__", "____"},
      {"_Quit", "__Quit"},
      {"", ""},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(to_menu_label(text), label) << text;
}

}  // namespace
}  // namespace tesk::platform
