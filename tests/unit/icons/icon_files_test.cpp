// The committed icon files and the window icon compiled in from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/default_window_icon.hpp"
#include "icon_test_support.hpp"

namespace tesk::icon_test {
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads a little-endian number of up to 4 bytes, as ICO uses, from its last byte to its first:
// bytes 06 00 give 6. at() throws past the end, so a short file fails the test instead of being
// read out of range.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// Big-endian counterpart for PNG and ICNS. Bytes are widened before the shift, because 0x80 or
// more shifted by 24 would not fit a signed int.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
         (std::uint32_t{b.at(at + 2)} << 8) | std::uint32_t{b.at(at + 3)};
}

// Checks the PNG header fields Windows and macOS rely on, then decodes with gdk-pixbuf.
void expect_rgba_png(const std::vector<std::uint8_t>& png, int size, const std::string& what) {
  SCOPED_TRACE(what);
  // 33 bytes are the signature plus the whole IHDR chunk (8 + 4 + 4 + 13 + 4), so the unchecked
  // indexes up to 28 below stay in range. A failed ASSERT leaves only this helper; the caller goes
  // on to its next image.
  ASSERT_GE(png.size(), 33u);
  ASSERT_TRUE(std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), png.begin()));
  EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(size)) << "IHDR width";
  EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(size)) << "IHDR height";
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type (6 = RGBA)";
  EXPECT_EQ(png[28], 0) << "interlace";
  const auto decoded = decode_with_gdk_pixbuf(png);
  ASSERT_TRUE(decoded.has_value()) << "gdk-pixbuf cannot decode it";
  EXPECT_EQ(decoded->width, size);
  EXPECT_EQ(decoded->height, size);
  EXPECT_TRUE(decoded->has_alpha);
}

struct IcoImage {
  int size;
  std::vector<std::uint8_t> data;
};

// Follows the directory, whose 16-byte entries start after a 6-byte header, to the bytes of the
// images. One entry that points past the end makes the whole result empty, so callers must check
// the count before they index.
std::vector<IcoImage> ico_images(const std::vector<std::uint8_t>& ico) {
  std::vector<IcoImage> out;
  for (std::size_t i = 0; i < le(ico, 4, 2); ++i) {
    const std::size_t entry = 6 + 16 * i;
    const auto bytes = le(ico, entry + 8, 4);
    const auto offset = le(ico, entry + 12, 4);
    // Widened first, since a sum kept in 32 bits could wrap and pass this check.
    if (std::size_t{offset} + bytes > ico.size()) return {};
    // A width of 256 does not fit the one-byte field and is stored as 0.
    out.push_back({ico[entry] == 0 ? 256 : ico[entry],
                   {ico.begin() + offset, ico.begin() + offset + bytes}});
  }
  return out;
}

TEST(DefaultWindowIcon, EqualsIcons32PngDecodedByGdkPixbuf) {
  const auto decoded = decode_with_gdk_pixbuf(read_file(SOURCE_DIR / "icons/32x32.png"));
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, DEFAULT_WINDOW_ICON_SIZE);
  ASSERT_EQ(decoded->height, DEFAULT_WINDOW_ICON_SIZE);
  // The loop below indexes both buffers by this size, so it must match first.
  ASSERT_EQ(decoded->rgba.size(), DEFAULT_WINDOW_ICON_RGBA.size());
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4) {
    // With 32 pixels per row, byte 132 is pixel 33, reported as (1, 1).
    const auto x = i / 4 % DEFAULT_WINDOW_ICON_SIZE;
    const auto y = i / 4 / DEFAULT_WINDOW_ICON_SIZE;
    ASSERT_TRUE(std::equal(decoded->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                           decoded->rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                           DEFAULT_WINDOW_ICON_RGBA.begin() + static_cast<std::ptrdiff_t>(i)))
        << "pixel (" << x << ", " << y << ") differs";
  }
}

TEST(IconIcoFile, HoldsSixRgbaPngsInWindowsOrder) {
  const auto ico = read_file(SOURCE_DIR / "icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u) << "reserved";
  EXPECT_EQ(le(ico, 2, 2), 1u) << "type (1 = icon)";
  ASSERT_EQ(le(ico, 4, 2), 6u) << "image count";
  // Header and six entries take 102 bytes; the single-byte entry fields below are read without a
  // range check.
  ASSERT_GE(ico.size(), 6u + 16 * 6);

  // The order is part of the check: entry i must have SIZES[i], with 32 in front, the image the
  // next test compares with 32x32.png.
  constexpr std::array<int, 6> SIZES = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < SIZES.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::size_t entry = 6 + 16 * i;
    const int side_byte = SIZES[i] == 256 ? 0 : SIZES[i];
    EXPECT_EQ(ico[entry], side_byte) << "width";
    EXPECT_EQ(ico[entry + 1], side_byte) << "height";
    EXPECT_EQ(ico[entry + 2], 0) << "colour count";
    EXPECT_EQ(ico[entry + 3], 0) << "reserved";
    EXPECT_EQ(le(ico, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(ico, entry + 6, 2), 32u) << "bit count";
  }
  const auto images = ico_images(ico);
  ASSERT_EQ(images.size(), SIZES.size()) << "an image lies outside the file";
  for (std::size_t i = 0; i < SIZES.size(); ++i) {
    expect_rgba_png(images[i].data, SIZES[i], "image " + std::to_string(i));
  }
}

// Compares decoded pixels, not file bytes, so the two PNGs may be compressed differently.
TEST(IconIcoFile, FirstImageHasThePixelsOfIcons32Png) {
  const auto images = ico_images(read_file(SOURCE_DIR / "icons/icon.ico"));
  ASSERT_FALSE(images.empty());
  const auto from_ico = decode_with_gdk_pixbuf(images.front().data);
  const auto from_png = decode_with_gdk_pixbuf(read_file(SOURCE_DIR / "icons/32x32.png"));
  ASSERT_TRUE(from_ico.has_value());
  ASSERT_TRUE(from_png.has_value());
  EXPECT_EQ(from_ico->width, 32);
  EXPECT_EQ(from_ico->rgba, from_png->rgba);
}

TEST(IconIcnsFile, EntriesArePngsOfTheSizeTheirTypeNames) {
  const auto icns = read_file(SOURCE_DIR / "icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  ASSERT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  ASSERT_EQ(be32(icns, 4), icns.size()) << "header length";

  const std::vector<std::pair<std::string, int>> expected = {
      {"icp4", 16}, {"icp5", 32},  {"icp6", 64},  {"ic07", 128}, {"ic08", 256},
      {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
  std::set<std::string> seen;
  std::size_t pos = 8;
  // An entry is a 4-byte type, a 4-byte length that counts these 8 bytes too, then the PNG.
  while (pos < icns.size()) {
    ASSERT_LE(pos + 8, icns.size());
    const std::string type(icns.begin() + static_cast<std::ptrdiff_t>(pos),
                           icns.begin() + static_cast<std::ptrdiff_t>(pos + 4));
    const auto length = be32(icns, pos + 4);
    // A length below 8 would put the end of the data before its start, and 0 would keep the loop
    // at the same entry for ever.
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(pos + length, icns.size()) << type << " runs past the end";
    const auto known = std::find_if(expected.begin(), expected.end(),
                                    [&](const auto& e) { return e.first == type; });
    ASSERT_NE(known, expected.end()) << "unexpected entry " << type;
    EXPECT_TRUE(seen.insert(type).second) << type << " appears twice";
    expect_rgba_png({icns.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                     icns.begin() + static_cast<std::ptrdiff_t>(pos + length)},
                    known->second, type);
    pos += length;
  }
  // seen holds only expected types, each once, so equal counts mean that none is missing.
  EXPECT_EQ(seen.size(), expected.size());
}

}  // namespace
}  // namespace tesk::icon_test
