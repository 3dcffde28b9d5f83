/*
 * Parses one URL, against a fixed base when asked, inside the namespace SHIM_NAMESPACE names, and
 * reports only a length.
 */
#include "shim.hpp"

#include "tesk/url/url.hpp"

namespace SHIM_NAMESPACE {

std::size_t parse(std::string_view input, bool relative_to_service) {
  static const tesk::url::Url base = *tesk::url::Url::parse("https://www.tesk.app");
  const auto url = tesk::url::Url::parse(input, relative_to_service ? &base : nullptr);
  return url ? url->href().size() : 0;
}

}  // namespace SHIM_NAMESPACE
