#pragma once

#include <string>
#include <string_view>

// Domain to ASCII of the URL Standard: ASCII domains lower-cased, the rest through UTS #46
// (ICU). Shared by the host parser and domain_to_ascii().
namespace tesk::url::detail {

// The forbidden host code points, all ASCII.
inline constexpr std::string_view kForbiddenHostCodePoints{"\0\t\n\r #/:<>?@[\\]^|", 17};

// Appends the ASCII form of `domain` to `out`. `domain` may hold ill-formed UTF-8, read as
// U+FFFD. Fails, leaving `out` as it was, on a UTS #46 error the URL Standard counts, on a
// forbidden domain code point in the result and on an empty result.
bool append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict);

}  // namespace tesk::url::detail
