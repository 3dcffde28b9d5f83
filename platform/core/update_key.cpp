/*
 * Decodes the key's text two digits to a byte, and answers a wrong length or character with an
 * error text.
 */
#include "core/update_key.hpp"

#include "tesk/url/ascii.hpp"

namespace tesk::platform {

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view hex) {
  // Exactly 128 digits keep the loop's last index, 2 * 63 + 1 = 127, inside the text.
  if (hex.size() != 128)
    return std::unexpected("the update key has " + std::to_string(hex.size()) +
                           " hexadecimal digits; a P-256 point X and Y has 128");
  UpdatePublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto high = static_cast<unsigned char>(hex[2 * i]), low = static_cast<unsigned char>(hex[2 * i + 1]);
    if (!url::ascii::is_hex(high) || !url::ascii::is_hex(low))
      return std::unexpected(std::string("the update key is not hexadecimal"));
    // "4f" gives 4 * 16 + 15 = 79.
    key[i] = static_cast<std::uint8_t>(url::ascii::hex_value(high) * 16 + url::ascii::hex_value(low));
  }
  return key;
}

}  // namespace tesk::platform
