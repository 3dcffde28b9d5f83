#include "local_content_scheme.hpp"

#include <brotli/decode.h>

#include <string>

#include "gobject_ptr.hpp"
#include "tesk/platform/local_content.hpp"

namespace tesk::platform::gtk {
namespace {

const char* content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& key) {
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded page %s", key.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string key = raw_path != nullptr && *raw_path != '\0' ? raw_path : "/";
  if (key.back() == '/') key += "index.html";  // the folder's index page

  const EmbeddedAsset* asset = assets.find(key);
  if (asset == nullptr) return finish_not_found(request, key);

  auto* bytes = static_cast<std::uint8_t*>(g_malloc(asset->size > 0 ? asset->size : 1));
  std::size_t size = asset->size;
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, bytes) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset->size) {
    g_free(bytes);
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "embedded page %s is corrupt", key.c_str()));
    return webkit_uri_scheme_request_finish_error(request, error.get());
  }
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(key));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_content_scheme(WebKitWebContext* context, const AssetTable& assets) {
  const std::string scheme(LOCAL_CONTENT_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(&assets), nullptr);
}

}  // namespace tesk::platform::gtk
