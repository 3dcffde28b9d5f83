/*
 * Computes SHA-256 digests and checks ECDSA P-256 signatures through Windows CNG. A hash runs
 * through start, any number of add calls and one finish; sha256_of does all three for bytes
 * already in memory, and the signature check uses it to digest the message first. CNG failures
 * come back as errors carrying the NTSTATUS in hexadecimal, and handles are held by owners that
 * close them on every return path.
 */
#include "updates/cng.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// An NTSTATUS is signed: warnings and errors have the top bit set and are negative, while success
// and informational codes are zero or more.
bool ok(NTSTATUS status) { return status >= 0; }

std::unexpected<Error> cng_failure(const std::string& what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return fail(what + " (" + code + ")");
}

struct CloseAlgorithm {
  void operator()(void* handle) const noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct DestroyKey {
  void operator()(void* handle) const noexcept { BCryptDestroyKey(handle); }
};

}  // namespace

// Each handle moves into the hasher as soon as it exists, so a failure at the second step still
// closes the provider. The hash member is declared after the algorithm member and is therefore
// destroyed before it, as CNG needs.
Result<Sha256> Sha256::start() {
  Sha256 hasher;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (NTSTATUS s = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0); !ok(s))
    return cng_failure("cannot open SHA-256", s);
  hasher.algorithm_.reset(algorithm);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The null buffer and zero length leave CNG to allocate the hash object's memory itself.
  if (NTSTATUS s = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0); !ok(s))
    return cng_failure("cannot start SHA-256", s);
  hasher.hash_.reset(hash);
  return hasher;
}

Status Sha256::add(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG length: a larger span goes in pieces.
  while (!bytes.empty()) {
    // Pieces are at most 1 GiB, which fits a ULONG: a span of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    // An empty span makes no call and succeeds.
    const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (NTSTATUS s = BCryptHashData(hash_.get(), const_cast<PUCHAR>(bytes.data()), n, 0); !ok(s))
      return cng_failure("SHA-256 failed", s);
    bytes = bytes.subspan(n);
  }
  return {};
}

// Finishing ends the hash, which was not created as reusable: more data needs a new hasher from
// start.
Result<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  if (NTSTATUS s = BCryptFinishHash(hash_.get(), digest.data(), static_cast<ULONG>(digest.size()), 0); !ok(s))
    return cng_failure("SHA-256 failed", s);
  return digest;
}

Result<Sha256Digest> sha256_of(std::span<const std::uint8_t> bytes) {
  auto hasher = Sha256::start();
  if (!hasher) return std::unexpected(hasher.error());
  if (auto added = hasher->add(bytes); !added) return std::unexpected(added.error());
  return hasher->finish();
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high four bits come first: 0xAF becomes "af", and a 32-byte digest becomes 64
    // characters.
    text.push_back(DIGITS[b >> 4]);
    text.push_back(DIGITS[b & 15]);
  }
  return text;
}

Result<bool> verify_p256_signature(const UpdatePublicKey& key, std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t> signature) {
  if (signature.size() != 64) return false;  // P1363 for P-256 is exactly r and s, 32 bytes each
  auto digest = sha256_of(message);
  if (!digest) return std::unexpected(digest.error());

  BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
  if (NTSTATUS s = BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0); !ok(s))
    return cng_failure("cannot open ECDSA P-256", s);
  const std::unique_ptr<void, CloseAlgorithm> algorithm(raw_algorithm);

  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.size());
  // The 32 is the length of one coordinate, so the import expects 64 key bytes after the header, X
  // before Y.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.data(), key.size());
  BCRYPT_KEY_HANDLE raw_key = nullptr;
  if (NTSTATUS s = BCryptImportKeyPair(raw_algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &raw_key, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0);
      !ok(s))
    return cng_failure("cannot import the update key", s);
  // Declared after the provider's owner, so the key is destroyed before the provider closes.
  const std::unique_ptr<void, DestroyKey> public_key(raw_key);

  const NTSTATUS verified = BCryptVerifySignature(raw_key, nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                                                  const_cast<PUCHAR>(signature.data()),
                                                  static_cast<ULONG>(signature.size()), 0);
  // Only the invalid-signature status counts as a plain "no"; other failures stay errors, so
  // callers can tell a wrong signature from a check that could not be made.
  if (ok(verified)) return true;
  if (verified == static_cast<NTSTATUS>(0xC000A000L)) return false;  // STATUS_INVALID_SIGNATURE
  return cng_failure("cannot verify the signature", verified);
}

}  // namespace tesk::platform::win32
