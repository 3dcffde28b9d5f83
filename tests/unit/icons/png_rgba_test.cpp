// The build-time PNG decoder, checked against gdk-pixbuf on PNGs built here.
#include "png_rgba.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "icon_test_support.hpp"

namespace tesk::icon_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Highest byte first: 13 becomes 00 00 00 0D.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data, which is why the two are
// joined in body first. A chunk with no data is 12 bytes long.
Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

// compressBound gives room for the worst case; compress then sets size to the length it really
// wrote, and the resize cuts off the rest.
Bytes zlib_compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// Picks whichever of left (a), up (b) and upper left (c) is nearest to a + b - c, with ties going
// to a, then b. For 10, 20, 15 the estimate is 15, the distances are 5, 5 and 0, and the result is
// 15.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Encoder side of the PNG row filters; row y uses kinds[y % kinds.size()].
Bytes filter_rows(const Bytes& rgba, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& kinds) {
  const std::size_t stride = std::size_t{width} * 4;
  Bytes out;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t kind = kinds[y % kinds.size()];
    // The filter type goes in front of its row, so a filtered row is stride + 1 bytes: 29 for a
    // width of 7.
    out.push_back(kind);
    for (std::size_t k = 0; k < stride; ++k) {
      const int x = rgba[y * stride + k];
      // Neighbours are taken one pixel (4 bytes) to the left and one row up, from the unfiltered
      // pixels. Those outside the image count as 0.
      const int left = k >= 4 ? rgba[y * stride + k - 4] : 0;
      const int up = y > 0 ? rgba[(y - 1) * stride + k] : 0;
      const int upper_left = y > 0 && k >= 4 ? rgba[(y - 1) * stride + k - 4] : 0;
      // The sum for type 3 is made in int, so it does not wrap at 256 before it is halved. Type 0
      // stores the byte unchanged.
      const int predictor = kind == 1   ? left
                            : kind == 2 ? up
                            : kind == 3 ? (left + up) / 2
                            : kind == 4 ? paeth(left, up, upper_left)
                                        : 0;
      // The difference wraps modulo 256, which the decoder undoes by adding: 3 - 5 is stored as
      // 254, and 254 + 5 gives 3 again.
      out.push_back(static_cast<std::uint8_t>(x - predictor));
    }
  }
  return out;
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
Bytes random_rgba(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(std::size_t{width} * height * 4);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(random() & 0xFF);
  return out;
}

// A PNG assembled from parts, so each case can break exactly one of them.
struct Png {
  std::uint32_t width = 7;
  std::uint32_t height = 5;
  std::uint8_t depth = 8;
  std::uint8_t colour = 6;
  std::uint8_t interlace = 0;
  // Must hold width * height * 4 bytes, since filter_rows indexes it without a check. A case that
  // enlarges the image has to replace the pixels too, or leave the data out.
  Bytes pixels = random_rgba(7, 5, 1);
  // One type for each of the five default rows.
  std::vector<std::uint8_t> filters = {0, 1, 2, 3, 4};
  std::function<void(Bytes&)> edit_filtered;    // changes the scanlines before compression
  std::function<void(Bytes&)> edit_compressed;  // changes the zlib stream
  std::vector<Bytes> before_header;
  std::vector<Bytes> before_data;
  std::size_t idat_piece = 0;  // split the zlib stream into IDAT chunks of this size
  bool with_data = true;
  bool with_end = true;

  // Both edits run before the IDAT chunks are made, so the chunk CRCs fit the changed data. The
  // scanline edit also comes before compression, which leaves the zlib stream itself intact. A
  // decoder therefore gets as far as the part the case has broken.
  Bytes bytes() const {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto append = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (const auto& c : before_header) append(c);
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    // The two zeros are the compression and filter methods; with them IHDR has its 13 bytes.
    header.insert(header.end(), {depth, colour, 0, 0, interlace});
    append(chunk("IHDR", header));
    for (const auto& c : before_data) append(c);
    if (with_data) {
      Bytes filtered = filter_rows(pixels, width, height, filters);
      if (edit_filtered) edit_filtered(filtered);
      Bytes compressed = zlib_compress(filtered);
      if (edit_compressed) edit_compressed(compressed);
      // With a piece of 5, a 12-byte stream becomes chunks of 5, 5 and 2 bytes. Zero stands for a
      // single chunk, and must be replaced here because the loop would not advance by 0.
      const std::size_t piece = idat_piece == 0 ? compressed.size() : idat_piece;
      for (std::size_t at = 0; at < compressed.size(); at += piece) {
        const auto end = std::min(compressed.size(), at + piece);
        append(chunk("IDAT", Bytes(compressed.begin() + static_cast<std::ptrdiff_t>(at),
                                   compressed.begin() + static_cast<std::ptrdiff_t>(end))));
      }
    }
    if (with_end) append(chunk("IEND", {}));
    return out;
  }
};

// Decodes with both decoders; gdk-pixbuf agreeing with the source pixels shows the
// test's encoder wrote a valid PNG, so a mismatch is the project decoder's fault.
void expect_decodes_to_source(const Png& png) {
  const Bytes file = png.bytes();
  const auto reference = decode_with_gdk_pixbuf(file);
  ASSERT_TRUE(reference.has_value()) << "gdk-pixbuf rejects the test PNG";
  ASSERT_EQ(reference->rgba, png.pixels) << "the test encoder is wrong";

  const auto decoded = tools::decode_png_rgba(file);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, png.width);
  EXPECT_EQ(decoded->height, png.height);
  EXPECT_EQ(decoded->pixels, png.pixels);
}

class IconPngDecoderFilter : public testing::TestWithParam<std::uint8_t> {};

TEST_P(IconPngDecoderFilter, DecodesEveryRowFilteredThisWayLikeGdkPixbuf) {
  Png png;
  png.width = 9;
  png.height = 6;
  png.pixels = random_rgba(png.width, png.height, 7u + GetParam());
  // With one entry, each row gets this type, including row 0, which has no row above it.
  png.filters = {GetParam()};
  expect_decodes_to_source(png);
}

INSTANTIATE_TEST_SUITE_P(AllFilterTypes, IconPngDecoderFilter, testing::Values(0, 1, 2, 3, 4),
                         [](const auto& test) { return "filter" + std::to_string(test.param); });

TEST(IconPngDecoder, JoinsSplitDataAndSkipsAncillaryChunks) {
  Png png;
  png.width = 13;
  png.height = 11;
  png.pixels = random_rgba(png.width, png.height, 99);
  // Seven types for eleven rows: rows 7 to 10 start again with 4, 3, 0, 2. Row 0 uses type 4, so
  // Paeth is also tried without a row above.
  png.filters = {4, 3, 0, 2, 1, 1, 4};
  // Pieces this small end in the middle of rows, so the decoder has to treat all IDAT data as one
  // stream.
  png.idat_piece = 5;
  // PLTE is a critical chunk by its capital first letter, yet optional for RGBA, so it must be
  // passed over just like the tEXt chunk.
  png.before_data = {chunk("tEXt", {'a', 0, 'b'}), chunk("PLTE", {1, 2, 3})};
  expect_decodes_to_source(png);
}

TEST(IconPngDecoder, DecodesTheCommittedIcon) {
  const auto file = read_file(SOURCE_DIR / "icons/32x32.png");
  const auto reference = decode_with_gdk_pixbuf(file);
  const auto decoded = tools::decode_png_rgba(file);
  ASSERT_TRUE(reference.has_value());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->pixels, reference->rgba);
}

// file is a function, so the PNG is built when its test runs and not while the static table is set
// up.
struct Rejected {
  const char* name;
  std::function<Bytes()> file;
  const char* message;  // part of the error the decoder must give
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const Rejected& c, std::ostream* out) { *out << c.name; }

std::size_t be32_at(const Bytes& file, std::size_t at) {
  return (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
         (std::size_t{file[at + 2]} << 8) | file[at + 3];
}

// Offset of the first chunk of this type (its length field).
std::size_t find_chunk(const Bytes& file, std::string_view type) {
  // Starts after the signature. There is no check for the end of the file, so the wanted chunk
  // must be present.
  std::size_t pos = 8;
  while (std::string_view(reinterpret_cast<const char*>(&file[pos + 4]), 4) != type) {
    // A chunk is 12 bytes plus its data: from IHDR at 8, with 13 bytes of data, the next one
    // starts at 33.
    pos += 12 + be32_at(file, pos);
  }
  return pos;
}

// Starts from the default PNG, so a case differs from a valid file only by what its change sets.
Png with(const std::function<void(Png&)>& change) {
  Png png;
  change(png);
  return png;
}

// The messages are matched as parts of the decoder's error. "huge" turns the data off because the
// default pixels would not fill 100000 rows. "cut_short" removes 20 bytes: the 12 of IEND and the
// last 8 of the IDAT chunk.
const Rejected REJECTED[] = {
    {"not_png", [] { auto f = Png{}.bytes(); f[1] = 'Q'; return f; }, "not a PNG"},
    {"sixteen_bit", [] { return with([](Png& p) { p.depth = 16; }).bytes(); }, "bit depth 16"},
    {"rgb", [] { return with([](Png& p) { p.colour = 2; }).bytes(); }, "colour type 2 (RGB)"},
    {"palette", [] { return with([](Png& p) { p.colour = 3; }).bytes(); }, "colour type 3 (palette)"},
    {"interlaced", [] { return with([](Png& p) { p.interlace = 1; }).bytes(); }, "interlaced"},
    {"zero_width", [] { return with([](Png& p) { p.width = 0; }).bytes(); }, "no pixels"},
    {"huge",
     [] { return with([](Png& p) { p.height = 100000; p.with_data = false; }).bytes(); },
     "larger than"},
    {"bad_crc",
     [] {
       auto f = Png{}.bytes();
       const auto at = find_chunk(f, "IDAT");
       // The data starts 8 bytes into the chunk and the CRC comes right after it, so the pixel
       // data stays as it was.
       f[at + 8 + be32_at(f, at)] ^= 0x01;  // first byte of the CRC
       return f;
     },
     "CRC mismatch in IDAT"},
    {"cut_short", [] { auto f = Png{}.bytes(); f.resize(f.size() - 20); return f; }, "truncated"},
    {"no_end", [] { return with([](Png& p) { p.with_end = false; }).bytes(); }, "no IEND"},
    {"no_data", [] { return with([](Png& p) { p.with_data = false; }).bytes(); }, "no IDAT"},
    {"header_not_first",
     [] { return with([](Png& p) { p.before_header = {chunk("tEXt", {'a', 0})}; }).bytes(); },
     "first chunk is not IHDR"},
    {"unknown_critical_chunk",
     [] { return with([](Png& p) { p.before_data = {chunk("ABCD", {})}; }).bytes(); },
     "unknown critical chunk ABCD"},
    {"unknown_filter",
     [] {
       // A filtered row is 7 * 4 + 1 = 29 bytes, so index 58 is the filter byte of row 2. The next
       // two cases remove or add the same 29 bytes, one whole row.
       return with([](Png& p) { p.edit_filtered = [](Bytes& f) { f[2 * (7 * 4 + 1)] = 5; }; }).bytes();
     },
     "row 2 has unknown filter type 5"},
    {"missing_row",
     [] { return with([](Png& p) { p.edit_filtered = [](Bytes& f) { f.resize(f.size() - 29); }; }).bytes(); },
     "shorter"},
    {"extra_row",
     [] { return with([](Png& p) { p.edit_filtered = [](Bytes& f) { f.resize(f.size() + 29); }; }).bytes(); },
     "longer"},
    {"cut_zlib",
     [] { return with([](Png& p) { p.edit_compressed = [](Bytes& z) { z.resize(z.size() - 6); }; }).bytes(); },
     "truncated"},
    {"not_zlib",
     [] { return with([](Png& p) { p.edit_compressed = [](Bytes& z) { z[0] = 0x00; }; }).bytes(); },
     "does not inflate"},
    {"bytes_after_zlib",
     [] { return with([](Png& p) { p.edit_compressed = [](Bytes& z) { z.push_back(0); }; }).bytes(); },
     "bytes follow"},
};

class IconPngDecoderRejects : public testing::TestWithParam<Rejected> {};

TEST_P(IconPngDecoderRejects, SayingWhy) {
  const auto decoded = tools::decode_png_rgba(GetParam().file());
  // Must stop here on success, because the next line reads the error.
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().find(GetParam().message), std::string::npos) << decoded.error();
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IconPngDecoderRejects, testing::ValuesIn(REJECTED),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tesk::icon_test
