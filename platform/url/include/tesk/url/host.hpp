#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tesk/url/error.hpp"

namespace tesk::url {

// Domain to ASCII (UTS #46 through ICU, without the DNS length checks unless `be_strict`).
// `domain` is UTF-8; ill-formed sequences count as U+FFFD. Fails on an empty result and on
// forbidden domain code points.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain,
                                                       bool be_strict = false);

// The host parser: returns the serialized host (IPv6 in brackets, IPv4 dotted, a domain in
// ASCII, or an opaque host when `is_opaque`, as for non-special schemes).
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

// Same as parse_host, appending to `out`; on failure `out` is left as it was.
bool append_parsed_host(std::string& out, std::string_view input, bool is_opaque);

}  // namespace tesk::url
