#include "core/update_key.hpp"

namespace tesk::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view hex) {
  if (hex.size() != 128)
    return std::unexpected("the update key has " + std::to_string(hex.size()) +
                           " hexadecimal digits; a P-256 point X and Y has 128");
  UpdatePublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::unexpected(std::string("the update key is not hexadecimal"));
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

}  // namespace tesk::platform
