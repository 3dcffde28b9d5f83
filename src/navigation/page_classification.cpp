#include "navigation/page_classification.hpp"

#include "config/service.hpp"
#include "tesk/url/ascii.hpp"
#include "tesk/platform/local_content.hpp"

namespace tesk {
namespace {

using platform::LOCAL_CONTENT_HOST;
using platform::LOCAL_CONTENT_SCHEME;

bool is_service_host(std::string_view host) {
  return url::ascii::equals_lowered(host, SERVICE_HOST) || url::ascii::equals_lowered(host, SERVICE_APEX_HOST);
}


// The path without trailing slashes ("/" when nothing is left). Case is folded while
// comparing; percent-escapes stay as written, so "/%64ashboard" is not "/dashboard".
std::string_view trim_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path.empty() ? std::string_view("/") : path;
}

// A whole-segment prefix test: "/news" admits "/news" and "/news/1", not "/newsletter".
bool matches_prefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  if (!url::ascii::equals_lowered(path.substr(0, prefix.size()), prefix)) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace

bool is_trusted_url(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "javascript" || scheme == "about" || scheme == "data" || scheme == "blob" ||
      scheme == LOCAL_CONTENT_SCHEME)
    return true;
  if (!url::is_http_family(scheme)) return false;
  const auto host = url.host();
  if (!host) return false;
  return url::ascii::equals_lowered(*host, LOCAL_CONTENT_HOST) || is_service_host(*host);
}

bool is_service_url(const url::Url& url) {
  const auto host = url.host();
  return url::is_http_family(url.scheme()) && host && is_service_host(*host);
}

bool is_in_app_url(const url::Url& url) {
  if (!is_trusted_url(url)) return false;
  const auto host = url.host();
  if (!host) return true;
  if (!is_service_host(*host)) return true;  // the shell's own content: any path
  const std::string_view path = trim_trailing_slashes(url.path());
  for (std::string_view prefix : InAppPathPrefixes)
    if (matches_prefix(path, prefix)) return true;
  return false;
}

}  // namespace tesk
