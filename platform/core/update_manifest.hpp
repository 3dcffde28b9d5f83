#pragma once

// The update manifest the service publishes for the Windows shell: one small JSON document
// naming the newest installer. It comes over the network, so every field is checked here
// before anything acts on it; its signature is checked by the caller, over the exact bytes.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::platform {

// A dotted numeric version ("0.2.0"): one to four parts, each digits without a leading zero.
// Parts compare as numbers, and missing parts count as zero ("0.2" is "0.2.0").
struct DottedVersion {
  std::vector<std::uint32_t> parts;

  std::string text() const;
  friend std::strong_ordering operator<=>(const DottedVersion& a, const DottedVersion& b);
  friend bool operator==(const DottedVersion& a, const DottedVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

std::expected<DottedVersion, std::string> parse_dotted_version(std::string_view text);

// An RFC 3339 time in UTC with the "Z" zone ("2026-12-18T00:00:00Z"), optionally with a
// fraction of a second, which is dropped.
std::expected<std::chrono::sys_seconds, std::string> parse_utc_time(std::string_view text);

// The same form back: "2026-12-18T00:00:00Z".
std::string format_utc_time(std::chrono::sys_seconds time);

struct UpdateManifest {
  // Whom the manifest is for, signed with the rest, so that a manifest of another build or
  // release channel cannot be served in its place: "windows-x64", "stable".
  std::string platform;
  std::string channel;
  DottedVersion version;
  std::string url;  // absolute, as written; where it may point is the decision's business
  std::uint64_t size = 0;     // bytes, more than zero
  std::string sha256;         // 64 lowercase hexadecimal digits
  DottedVersion minimum_version;
  std::chrono::sys_seconds released{};
  std::chrono::sys_seconds expires{};  // later than `released`
  int rollout = 0;                     // percent of installations, 0 to 100
};

// The most a manifest may weigh; a larger answer is not read at all.
inline constexpr std::size_t UPDATE_MANIFEST_MAX_BYTES = 64 * 1024;

// The manifest in `bytes`, or a text naming the first thing wrong with it ("size": ...).
// Every field is required, a repeated or mistyped one is an error, unknown fields are
// ignored so that a later manifest can add some.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view bytes);

}  // namespace tesk::platform
