#pragma once

#include <cstddef>
#include <string_view>

// IPv6 hosts, shared by the state machine and the shortcut for simple absolute URLs so that
// both write the same bytes.
namespace tesk::url::detail {

// "[" + eight groups of four hex digits and seven ':' + "]".
inline constexpr std::size_t kMaxBracketedIpv6 = 41;

// Parses "[address]" with the IPv6 parser of the URL Standard and writes the serialized host,
// brackets included, into `out` (kMaxBracketedIpv6 bytes); returns its length, 0 on failure.
std::size_t serialize_bracketed_ipv6(std::string_view bracketed, char* out) noexcept;

}  // namespace tesk::url::detail
