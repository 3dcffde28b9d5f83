#pragma once

// Who signed a program file (Authenticode): the SHA-256 of the signer's certificate, read
// with CryptQueryObject from the signature embedded in the file.

#include <filesystem>
#include <optional>

#include "tesk/platform/result.hpp"
#include "updates/cng.hpp"

namespace tesk::platform::win32 {

// The signer certificate's hash; nothing when the file carries no signature.
Result<std::optional<Sha256Digest>> signer_certificate_hash(const std::filesystem::path& file);

// Whether `installer` may replace the running program: when the running program is signed,
// the installer must be signed by the same certificate, with a signature Windows trusts
// (WinVerifyTrust). The error says why not.
Status same_signer_as_running_program(const std::filesystem::path& installer);

}  // namespace tesk::platform::win32
