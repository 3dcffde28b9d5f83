// libFuzzer target for the deep-link destination. Properties checked for any input bytes:
// - working out a destination never crashes, leaks or hits undefined behaviour;
// - every destination on an https service origin is an https URL;
// - a destination's href parses back to the same href.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "integration/deep_link_destination.hpp"

namespace {

using tesk::url::Url;

[[noreturn]] void fail(const char* what, std::string_view link, std::string_view href) {
  std::fprintf(stderr, "deep_link_fuzz: %s\n  link: <%.*s>\n  href: <%.*s>\n", what, static_cast<int>(link.size()),
               link.data(), static_cast<int>(href.size()), href.data());
  std::abort();
}

const Url& service_origin() {
  static const Url origin = *Url::parse("https://www.tesk.app");
  return origin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const auto destination = tesk::deep_link_destination(link, service_origin());
  if (!destination) return 0;
  if (destination->scheme() != "https") fail("destination is not https", link, destination->href());
  const auto again = Url::parse(destination->href());
  if (!again) fail("destination href does not parse", link, destination->href());
  if (again->href() != destination->href()) fail("destination href changes when parsed again", link, again->href());
  return 0;
}
