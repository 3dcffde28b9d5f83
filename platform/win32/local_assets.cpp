/*
 * Finds an embedded page by its URL path and unpacks its Brotli data into a buffer of the size
 * recorded in the table.
 */
#include "local_assets.hpp"

#include <brotli/decode.h>

namespace tesk::platform::win32 {
namespace {

// The endings are matched case-sensitively.
const char* content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

Result<LocalAsset> read_local_asset(const AssetTable& assets, std::string_view path) {
  std::string key(path.empty() ? "/" : path);
  // "/docs/" becomes "/docs/index.html", while "/docs" is looked up as it stands.
  if (key.back() == '/') key += "index.html";  // the folder's index page
  const EmbeddedAsset* asset = assets.find(key);
  if (asset == nullptr) return fail("no embedded page " + key);
  LocalAsset out;
  out.bytes.resize(asset->size);
  // Goes in as the buffer's capacity and comes out as the bytes written, so output shorter than
  // recorded is caught as well as output that does not fit.
  std::size_t size = asset->size;
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset->size)
    return fail("embedded page " + key + " is corrupt");
  out.content_type = content_type_for(key);
  return out;
}

}  // namespace tesk::platform::win32
