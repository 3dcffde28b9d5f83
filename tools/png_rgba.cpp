/*
 * Turns the bytes of a PNG file into straight RGBA pixels in memory, or into a message saying why
 * it can't. Data moves through three stages: the chunk loop checks each chunk and gathers the
 * compressed image data, zlib inflates that to a size computed from the header, and the row
 * filters are undone to give the pixels. Each stage relies on the checks of the one before it, so
 * their order matters. Failures travel back as std::unexpected strings, and no partial image is
 * returned.
 */
#include "png_rgba.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace tesk::tools {
namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t BYTES_PER_PIXEL = 4;

// The caller must pass at least four bytes, as the span is indexed without a check. Bytes 00 00 01
// 02 give 258.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Serves only the error message for unsupported images. Type 6 has no case because the decoder
// asks only about types other than 6.
std::string_view colour_type_name(std::uint8_t type) {
  switch (type) {
    case 0: return "greyscale";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "greyscale with alpha";
    default: return "invalid";
  }
}

// Picks whichever of left (a), up (b) and upper left (c) is nearest to a + b - c. With 50, 60 and
// 52 the estimate is 58, the distances are 8, 2 and 6, and 60 is returned. Ties must go to a, then
// b, then c, or the result would differ from what the encoder subtracted.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Inflates into exactly `expected_size` bytes; more or less data is an error.
std::expected<std::vector<std::uint8_t>, std::string> inflate_exact(
    const std::vector<std::uint8_t>& compressed, std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected("zlib inflateInit failed");
  stream.next_in = const_cast<Bytef*>(compressed.data());  // zlib's API is not const-correct
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  // A full buffer is not yet an error: zlib may still have to read the stream's end marker and
  // checksum. One spare byte gives it room to show which case it is.
  if (status == Z_BUF_ERROR && stream.avail_out == 0) {
    // Output is full: see whether the stream ends here or holds more bytes.
    std::array<std::uint8_t, 1> spare{};
    stream.next_out = spare.data();
    stream.avail_out = static_cast<uInt>(spare.size());
    status = inflate(&stream, Z_FINISH);
  }
  // Copied out before inflateEnd releases the stream's state.
  const std::string zlib_message = stream.msg != nullptr ? stream.msg : "";
  const auto produced = stream.total_out;
  const bool input_left = stream.avail_in != 0;
  inflateEnd(&stream);
  // Tested before the status, since a byte landing in the spare buffer proves excess whatever zlib
  // returned: 27 expected bytes would show as 28 here.
  if (produced > expected_size) {
    return std::unexpected("image data is longer than width and height allow");
  }
  if (status == Z_STREAM_END) {
    if (produced < expected_size) {
      return std::unexpected("image data is shorter than width and height need");
    }
    if (input_left) return std::unexpected("bytes follow the end of the image data");
    return out;
  }
  // The output was not exceeded, so zlib stopped for want of input.
  if (status == Z_BUF_ERROR) return std::unexpected("image data is truncated");
  return std::unexpected("image data does not inflate: " +
                         (zlib_message.empty() ? "zlib error " + std::to_string(status)
                                               : zlib_message));
}

// Needs data to hold height * (stride + 1) bytes, one filter byte ahead of each row, which
// inflate_exact guarantees.
std::expected<void, std::string> unfilter(const std::vector<std::uint8_t>& data, std::uint32_t width,
                                          std::uint32_t height, std::vector<std::uint8_t>& pixels) {
  const std::size_t stride = std::size_t{width} * BYTES_PER_PIXEL;
  pixels.assign(stride * height, 0);
  const std::vector<std::uint8_t> zero_row(stride, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t kind = data[y * (stride + 1)];
    const std::uint8_t* in = &data[y * (stride + 1) + 1];
    std::uint8_t* row = &pixels[y * stride];
    // The row above the first counts as zeros. Later rows read the one already restored in pixels,
    // so rows must go top to bottom.
    const std::uint8_t* prior = y == 0 ? zero_row.data() : row - stride;
    for (std::size_t k = 0; k < stride; ++k) {
      // Neighbours are the same channel one pixel away, hence four bytes back. Left comes from the
      // restored row, not from the input, so bytes must go left to right.
      const std::uint8_t left = k >= BYTES_PER_PIXEL ? row[k - BYTES_PER_PIXEL] : 0;
      const std::uint8_t up = prior[k];
      const std::uint8_t upper_left = k >= BYTES_PER_PIXEL ? prior[k - BYTES_PER_PIXEL] : 0;
      int predictor = 0;
      switch (kind) {
        case 0: predictor = 0; break;
        case 1: predictor = left; break;
        case 2: predictor = up; break;
        case 3: predictor = (left + up) / 2; break;
        case 4: predictor = paeth(left, up, upper_left); break;
        default:
          return std::unexpected("row " + std::to_string(y) + " has unknown filter type " +
                                 std::to_string(kind));
      }
      // The sum wraps modulo 256, as the filter requires: 200 + 100 is stored as 44.
      row[k] = static_cast<std::uint8_t>(in[k] + predictor);
    }
  }
  return {};
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> file) {
  if (file.size() < SIGNATURE.size() ||
      !std::equal(SIGNATURE.begin(), SIGNATURE.end(), file.begin())) {
    return std::unexpected("not a PNG file (bad signature)");
  }
  RgbaImage image;
  std::vector<std::uint8_t> compressed;
  bool seen_header = false;
  bool seen_end = false;
  std::size_t pos = SIGNATURE.size();
  while (!seen_end) {
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each. pos never passes
    // the end of the file, so the subtraction can't wrap.
    if (file.size() - pos < 12) return std::unexpected("file is truncated (no IEND chunk)");
    const std::uint32_t length = read_be32(file.subspan(pos, 4));
    if (length > 0x7FFFFFFFu || file.size() - pos - 12 < length) {
      return std::unexpected("file is truncated inside a chunk");
    }
    // The CRC covers the type and the data but not the length field, so both are kept in one span.
    const auto type_and_data = file.subspan(pos + 4, 4 + std::size_t{length});
    const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
    const auto data = type_and_data.subspan(4);
    const std::uint32_t stored_crc = read_be32(file.subspan(pos + 8 + length, 4));
    const auto actual_crc = static_cast<std::uint32_t>(
        crc32(0, type_and_data.data(), static_cast<uInt>(type_and_data.size())));
    if (stored_crc != actual_crc) return std::unexpected("CRC mismatch in " + type + " chunk");
    pos += 12 + std::size_t{length};

    if (!seen_header && type != "IHDR") return std::unexpected("first chunk is not IHDR");
    // Ancillary chunks, with a lowercase first letter (bit 0x20 set), match no branch and are
    // skipped once their CRC has passed; PLTE is skipped too.
    if (type == "IHDR") {
      if (seen_header) return std::unexpected("more than one IHDR chunk");
      if (length != 13) return std::unexpected("IHDR chunk has the wrong length");
      seen_header = true;
      image.width = read_be32(data.subspan(0, 4));
      image.height = read_be32(data.subspan(4, 4));
      const std::uint8_t depth = data[8];
      const std::uint8_t colour = data[9];
      if (image.width == 0 || image.height == 0) return std::unexpected("image has no pixels");
      if (image.width > PNG_MAX_DIMENSION || image.height > PNG_MAX_DIMENSION) {
        return std::unexpected("image is larger than " + std::to_string(PNG_MAX_DIMENSION) +
                               " pixels on a side");
      }
      if (colour != 6) {
        return std::unexpected("colour type " + std::to_string(colour) + " (" +
                               std::string(colour_type_name(colour)) +
                               ") is not supported; need 8-bit RGBA (colour type 6)");
      }
      if (depth != 8) {
        return std::unexpected("bit depth " + std::to_string(depth) +
                               " is not supported; need 8-bit RGBA");
      }
      if (data[10] != 0 || data[11] != 0) {
        return std::unexpected("unknown compression or filter method");
      }
      if (data[12] != 0) return std::unexpected("interlaced PNG is not supported");
    } else if (type == "IDAT") {
      // The image data is one zlib stream that may be split over several IDAT chunks at any byte,
      // so it is joined before inflating.
      compressed.insert(compressed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      seen_end = true;
    } else if (type != "PLTE" && (static_cast<unsigned char>(type[0]) & 0x20) == 0) {
      // An uppercase first letter marks a chunk needed to show the image correctly.
      return std::unexpected("unknown critical chunk " + type);
    }
  }
  if (compressed.empty()) return std::unexpected("no IDAT chunk");
  // zlib counts its input in a uInt; a larger size would be cut by the cast in inflate_exact.
  if (compressed.size() > UINT_MAX) return std::unexpected("image data is too large");

  // One filter byte per row plus four per pixel: 2 by 3 pixels need 3 * (2 * 4 + 1) = 27 bytes.
  // The dimension limit keeps this at or below 268,443,648, which fits zlib's 32-bit counters.
  const std::size_t filtered_size =
      std::size_t{image.height} * (std::size_t{image.width} * BYTES_PER_PIXEL + 1);
  auto filtered = inflate_exact(compressed, filtered_size);
  if (!filtered) return std::unexpected(filtered.error());
  if (auto done = unfilter(*filtered, image.width, image.height, image.pixels); !done) {
    return std::unexpected(done.error());
  }
  return image;
}

}  // namespace tesk::tools
