/*
 * Converts between form-urlencoded text and lists of name/value pairs. Parsing cuts the text at
 * '&' and each piece at its first '=' before decoding either side, so "%26" and "%3D" become data
 * and not separators. Serializing encodes names and values separately and joins them with the same
 * two characters. Parsing refuses nothing: malformed escapes stay as written.
 */
#include "tesk/url/form_urlencoded.hpp"

#include "tesk/url/ascii.hpp"
#include "tesk/url/percent_encoding.hpp"

namespace tesk::url {
namespace {

// '+' is a space, then percent-decoding ("%2B" stays '+'), then UTF-8 decoding with U+FFFD
// for ill-formed bytes.
std::string decode_form_part(std::string_view part) {
  std::string bytes;
  bytes.reserve(part.size());
  const auto byte = [part](std::size_t i) { return static_cast<unsigned char>(part[i]); };
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '+') {
      bytes.push_back(' ');
    } else if (part[i] == '%' && i + 2 < part.size() && ascii::is_hex(byte(i + 1)) &&
               ascii::is_hex(byte(i + 2))) {
      // "%41" gives 4 * 16 + 1 = 0x41, 'A'. A cut-off "%4" or a non-hex "%zz" fails the test above
      // and is copied literally.
      bytes.push_back(
          static_cast<char>(ascii::hex_value(byte(i + 1)) * 16 + ascii::hex_value(byte(i + 2))));
      i += 2;
    } else {
      bytes.push_back(part[i]);
    }
  }
  if (is_valid_utf8(bytes)) return bytes;
  std::string fixed;
  fixed.reserve(bytes.size() + 8);
  append_utf8_lossy(fixed, bytes);
  return fixed;
}

}  // namespace

std::vector<NameValue> parse_form_urlencoded(std::string_view input) {
  std::vector<NameValue> pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    const std::string_view piece = input.substr(start, amp - start);
    // After the last piece amp is input.size(), so start passes it and the loop ends.
    start = amp + 1;
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    // Without '=' the whole piece is the name: "a" and "a=" both give an empty value.
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode_form_part(name), decode_form_part(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(std::span<const NameValue> pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    if (i != 0) out.push_back('&');
    append_percent_encoded(out, name, EncodeSet::form_urlencoded, /*space_as_plus=*/true);
    out.push_back('=');
    append_percent_encoded(out, value, EncodeSet::form_urlencoded, /*space_as_plus=*/true);
  }
  return out;
}

}  // namespace tesk::url
