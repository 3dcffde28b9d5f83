#pragma once

// Windows' own cryptography (CNG) for the updater: SHA-256 as bytes arrive, and the ECDSA
// P-256 signature of the update manifest against the key compiled into the program.

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/update_key.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  static Result<Sha256> start();
  Status add(std::span<const std::uint8_t> bytes);
  Result<Sha256Digest> finish();

 private:
  struct CloseAlgorithm {
    void operator()(void* handle) const noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
  };
  struct DestroyHash {
    void operator()(void* handle) const noexcept { BCryptDestroyHash(handle); }
  };
  std::unique_ptr<void, CloseAlgorithm> algorithm_;
  std::unique_ptr<void, DestroyHash> hash_;
};

Result<Sha256Digest> sha256_of(std::span<const std::uint8_t> bytes);

// Lowercase hexadecimal, as the manifest writes a digest.
std::string hex_of(std::span<const std::uint8_t> bytes);

// Whether `signature` (raw r‖s, 64 bytes, IEEE P1363) is the key's ECDSA signature over the
// SHA-256 of `message`. An error only when CNG itself fails; a wrong signature is false.
Result<bool> verify_p256_signature(const UpdatePublicKey& key, std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t> signature);

}  // namespace tesk::platform::win32
