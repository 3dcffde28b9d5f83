#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::url {

using NameValue = std::pair<std::string, std::string>;

// application/x-www-form-urlencoded parsing: '&'-separated, '+' is a space, names and values
// are percent-decoded and then decoded as UTF-8 with U+FFFD for ill-formed sequences.
std::vector<NameValue> parse_form_urlencoded(std::string_view input);

// application/x-www-form-urlencoded serializing: ASCII alphanumerics and * - . _ are kept,
// a space becomes '+', every other byte is %XX with upper-case hex.
std::string serialize_form_urlencoded(std::span<const NameValue> pairs);

}  // namespace tesk::url
