/*
 * Recognises URLs of the local content origin, gives the address of its index, and answers a path
 * with a status, content type and body. Bodies are kept Brotli-compressed in an AssetTable and
 * unpacked anew for each request.
 */
#include "tesk/platform/local_content.hpp"

#include <brotli/decode.h>

namespace tesk::platform {
namespace {

std::string_view content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

LocalContentReply plain(int status, std::string_view text) {
  return {status, "text/plain", std::string(text)};
}

}  // namespace

// Credentials or an explicit port make it another address, even when scheme and host match.
bool is_local_content(const url::Url& target) {
  const std::string_view scheme = LOCAL_CONTENT_ORIGIN.substr(0, LOCAL_CONTENT_ORIGIN.find(':'));
  if (target.scheme() != scheme || target.has_credentials() || target.port()) return false;
  const auto host = target.host();
  return host && *host == LOCAL_CONTENT_HOST;
}

url::Url local_content_index() {
  auto index = url::Url::parse(std::string(LOCAL_CONTENT_ORIGIN) + "/");
  return index ? std::move(*index) : url::Url();
}

LocalContentReply serve_local_content(const AssetTable& assets, std::string_view path) {
  std::string key(path.empty() ? "/" : path);
  // "/" becomes "/index.html". A folder named without its final slash gets no such help and is
  // looked up as it stands.
  if (key.back() == '/') key += "index.html";

  const EmbeddedAsset* asset = assets.find(key);
  if (asset == nullptr) return plain(404, "not found");

  std::string body(asset->size, '\0');
  // Goes in as the room available and comes back as the bytes written; a page that unpacks shorter
  // than its recorded size is refused too.
  std::size_t size = body.size();
  // An empty page still needs a valid output pointer.
  std::uint8_t empty = 0;
  auto* out = body.empty() ? &empty : reinterpret_cast<std::uint8_t*>(body.data());
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, out) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset->size)
    return plain(500, "corrupt embedded page");
  return {200, std::string(content_type_for(key)), std::move(body)};
}

}  // namespace tesk::platform
