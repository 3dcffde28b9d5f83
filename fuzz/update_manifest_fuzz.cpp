// libFuzzer target for the update manifest's reader and the decision on what it reads: the
// manifest comes from the network, and the decision is what stands between it and an installer.
// Properties checked for any input bytes:
// - reading never crashes, leaks or hits undefined behaviour;
// - what reads keeps every field within its range, and its versions and times write back as
//   text that reads back the same;
// - a manifest that is taken names an installer on the service's own origin, over https.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update_decision.hpp"
#include "core/update_manifest.hpp"
#include "tesk/url/url.hpp"

namespace {

using namespace tesk::platform;

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "update_manifest_fuzz: %s\n  input: <%.*s>\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

bool in_range(const DottedVersion& v) { return !v.parts.empty() && v.parts.size() <= 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto manifest = parse_update_manifest(input);
  if (!manifest) {
    if (manifest.error().empty()) fail("refused without saying why", input);
    return 0;
  }

  if (!in_range(manifest->version) || !in_range(manifest->minimum_version)) fail("a version out of range", input);
  if (manifest->size == 0 || manifest->size >= (std::uint64_t{1} << 53)) fail("a size out of range", input);
  if (manifest->rollout < 0 || manifest->rollout > 100) fail("a rollout out of range", input);
  if (manifest->sha256.size() != 64 ||
      !std::all_of(manifest->sha256.begin(), manifest->sha256.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    fail("a hash that is not 64 lowercase hex digits", input);
  if (manifest->expires <= manifest->released) fail("an expiry not after the release", input);
  const auto version = parse_dotted_version(manifest->version.text());
  if (!version || *version != manifest->version || version->parts != manifest->version.parts)
    fail("a version that does not read back", input);
  const auto released = parse_utc_time(format_utc_time(manifest->released));
  if (!released || *released != manifest->released) fail("a time that does not read back", input);

  const UpdateFacts facts{.signature_valid = true,
                          .running_version = DottedVersion{{0, 1, 0}},
                          .now = manifest->released,
                          .bucket = 0,
                          .service_origin = "https://www.tesk.app",
                          .platform = "windows-x64",
                          .channel = "stable",
                          .allow_http = false};
  const auto decision = decide_update(*manifest, facts);
  if (decision.take()) {
    if (manifest->platform != "windows-x64" || manifest->channel != "stable")
      fail("a manifest of another platform or channel taken", input);
    const auto url = tesk::url::Url::parse(manifest->url);
    if (!url || url->origin() != "https://www.tesk.app" || url->scheme() != "https")
      fail("took an installer that is not on the service's origin over https", input);
    if (!decision.reason.empty()) fail("took a manifest with a reason to refuse it", input);
  } else if (decision.reason.empty()) {
    fail("refused a manifest without saying why", input);
  }
  return 0;
}
