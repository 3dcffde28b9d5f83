#pragma once

// The public key update manifests are checked against, as the build setting gives it: the
// hexadecimal of the 64-byte uncompressed P-256 point X‖Y, which is what CNG's
// BCRYPT_ECCPUBLIC_BLOB holds after its header.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tesk::platform {

using UpdatePublicKey = std::array<std::uint8_t, 64>;

// The key in `hex` (128 hexadecimal digits, either case), or what is wrong with it.
std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view hex);

}  // namespace tesk::platform
