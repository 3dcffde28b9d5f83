#pragma once

#include <string>
#include <string_view>

namespace tesk::url {

// The percent-encode sets of the URL Standard; each one contains the ones above it.
enum class EncodeSet {
  c0_control,       // C0 controls and everything above '~'
  fragment,         // + space " < > `
  query,            // c0_control + space " # < >
  special_query,    // query + '
  path,             // query + ? ^ ` { }
  userinfo,         // path + / : ; = @ [ \ ] |
  component,        // userinfo + $ % & + ,
  form_urlencoded,  // component + ! ' ( ) ~
};

// True when the ASCII byte `c` is percent-encoded by `set`. Bytes above 0x7E always are.
bool in_encode_set(unsigned char c, EncodeSet set) noexcept;

// UTF-8 percent-encodes `input` and appends the result to `out`. `input` is read as UTF-8;
// ill-formed sequences count as U+FFFD (one per maximal subpart), as the URL Standard
// reads its input as scalar values. With `space_as_plus`, ' ' becomes '+'.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus = false);
std::string percent_encode_utf8(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Percent-decodes bytes: "%XX" with two hex digits becomes that byte, anything else is kept.
// percent_decode_to writes at most input.size() bytes to `out` and returns their end.
char* percent_decode_to(std::string_view input, char* out) noexcept;
void append_percent_decoded(std::string& out, std::string_view input);
std::string percent_decode(std::string_view input);

// Appends `input` with every ill-formed UTF-8 sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view input);
bool is_valid_utf8(std::string_view input) noexcept;

}  // namespace tesk::url
