/*
 * Reads files from the source tree and decodes PNG bytes with gdk-pixbuf, so that icon tests have
 * pixels to compare with. The bytes from read_file can go straight into decode_with_gdk_pixbuf,
 * which returns 8-bit RGBA. A file that cannot be opened reads as an empty vector, and a failed
 * decode is nullopt, so tests check the result before they use it.
 */
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tesk::icon_test {

inline const std::filesystem::path SOURCE_DIR = TESK_SOURCE_DIR;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG decoded by gdk-pixbuf (libpng underneath): the reference the project's own
// decoder and the compiled-in icon are compared against.
struct Decoded {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  std::vector<std::uint8_t> rgba;  // tightly packed rows
};

// Also returns nullopt for an image that decodes well but is not 8-bit with four channels, such as
// an RGB PNG without alpha.
inline std::optional<Decoded> decode_with_gdk_pixbuf(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(
      gdk_pixbuf_loader_new_with_type("png", &error), g_object_unref);
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Closing tells the loader that no more data follows, so a cut-off PNG can be reported as an
  // error here.
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) &&
                       gdk_pixbuf_loader_close(loader.get(), &error);
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!written || pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    return std::nullopt;
  }
  Decoded out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  out.has_alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const auto row_bytes = static_cast<std::size_t>(out.width) * 4;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Rows in the pixbuf may be padded up to stride; copying only width * 4 bytes of each drops the
  // padding.
  for (std::size_t y = 0; y < static_cast<std::size_t>(out.height); ++y) {
    out.rgba.insert(out.rgba.end(), pixels + y * stride, pixels + y * stride + row_bytes);
  }
  return out;
}

}  // namespace tesk::icon_test
