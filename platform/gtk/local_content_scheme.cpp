#include "local_content_scheme.hpp"

#include <cstring>
#include <string>

#include "gobject_ptr.hpp"
#include "tesk/platform/local_content.hpp"

namespace tesk::platform::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& assets = *static_cast<const AssetTable*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  LocalContentReply reply;
  try {
    reply = serve_local_content(assets, raw_path != nullptr ? raw_path : "");
  } catch (...) {
    reply = {500, "text/plain", "out of memory"};
  }
  // The stream takes the bytes over; the reply is answered even when the page is missing,
  // so the engine shows a plain "not found" rather than an error of its own.
  const gsize size = reply.body.size();
  gpointer bytes = g_malloc(size > 0 ? size : 1);
  if (size > 0) std::memcpy(bytes, reply.body.data(), size);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_content_scheme(WebKitWebContext* context, const AssetTable& assets) {
  const std::string scheme(LOCAL_CONTENT_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(&assets), nullptr);
}

}  // namespace tesk::platform::gtk
