/*
 * Decides whether an installer carries the same signing certificate as the running program. It
 * takes the signer's certificate out of each file's embedded signature, compares the SHA-256 of
 * the two, and then asks Windows to verify the installer's signature as a whole. An unsigned file
 * is reported as an empty optional, apart from errors, because it means different things on each
 * side: an unsigned program skips the comparison, while an unsigned installer is refused by a
 * signed one.
 */
#include "updates/signer.hpp"

#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <memory>
#include <vector>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

struct CloseStore {
  void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};
struct CloseMessage {
  void operator()(HCRYPTMSG message) const noexcept { CryptMsgClose(message); }
};
struct FreeCertificate {
  void operator()(PCCERT_CONTEXT certificate) const noexcept { CertFreeCertificateContext(certificate); }
};

// When the buffer is too small the call fills it and returns its full size, so only a smaller
// result is the whole path; otherwise the buffer doubles, from 260 to 520 to 1040. A failed call
// returns 0 and gives an empty path.
std::filesystem::path running_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Whether Windows trusts the file's signature: the whole chain to a trusted root, and
// revocation as the system's policy decides (WinVerifyTrust, WINTRUST_ACTION_GENERIC_VERIFY_V2).
Status trusted_by_system(const std::filesystem::path& file) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // An invalid window handle together with WTD_UI_NONE keeps the check from showing any dialog.
  const LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves state behind in data, and a second call with the same structure
  // releases it. The verdict is saved before that and does not depend on the second call's result.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (verdict != ERROR_SUCCESS)
    return fail("the installer's signature is not trusted by this computer: " +
                system_message(static_cast<unsigned long>(verdict)));
  return {};
}

}  // namespace

Result<std::optional<Sha256Digest>> signer_certificate_hash(const std::filesystem::path& file) {
  DWORD encoding = 0, content = 0, format = 0;
  HCERTSTORE raw_store = nullptr;
  HCRYPTMSG raw_message = nullptr;
  // Only a signature embedded in the file is looked for; a file signed through a separate catalog
  // counts as unsigned.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &raw_store, &raw_message,
                        nullptr)) {
    const DWORD code = GetLastError();
    // No embedded signature is an answer, not a failure.
    if (code == static_cast<DWORD>(CRYPT_E_NO_MATCH) || code == static_cast<DWORD>(TRUST_E_NOSIGNATURE))
      return std::optional<Sha256Digest>{};
    return fail("cannot read the signature of " + narrow(file.wstring()) + ": " + system_message(code));
  }
  const std::unique_ptr<void, CloseStore> store(raw_store);
  const std::unique_ptr<void, CloseMessage> message(raw_message);

  DWORD size = 0;
  // The first call only measures; the second fills the buffer. Index 0 picks the first signer.
  if (!CryptMsgGetParam(raw_message, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size))
    return fail("no signer in " + narrow(file.wstring()) + ": " + system_message(GetLastError()));
  std::vector<std::uint8_t> info(size);
  if (!CryptMsgGetParam(raw_message, CMSG_SIGNER_CERT_INFO_PARAM, 0, info.data(), &size))
    return fail("no signer in " + narrow(file.wstring()) + ": " + system_message(GetLastError()));
  // The signer information holds an issuer and serial number, not the certificate itself, which is
  // looked up by these two among the certificates stored with the signature.
  const std::unique_ptr<const CERT_CONTEXT, FreeCertificate> certificate(
      CertFindCertificateInStore(raw_store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
                                 info.data(), nullptr));
  if (!certificate) return fail("the signer's certificate is not in " + narrow(file.wstring()));
  // The hash covers the whole encoded certificate, so a renewed certificate gives a different
  // value even for the same publisher and key.
  auto digest = sha256_of(std::span(certificate->pbCertEncoded, certificate->cbCertEncoded));
  if (!digest) return std::unexpected(digest.error());
  return std::optional<Sha256Digest>(*digest);
}

// Equal certificates alone do not show that the installer is unchanged since it was signed, so the
// system's check of the signature follows. It comes last and runs only when both files are signed
// and their certificates match.
Status same_signer_as_running_program(const std::filesystem::path& installer) {
  auto ours = signer_certificate_hash(running_program());
  if (!ours) return std::unexpected(ours.error());
  // The outer result says whether reading worked and the inner optional whether there is a
  // signature, hence the double dereference when the digests are compared.
  if (!*ours) return {};  // an unsigned build (a developer's, a test's) compares nothing
  auto theirs = signer_certificate_hash(installer);
  if (!theirs) return std::unexpected(theirs.error());
  if (!*theirs) return fail("the installer is not signed, and this program is");
  if (**theirs != **ours) return fail("the installer is signed by another certificate than this program");
  return trusted_by_system(installer);
}

}  // namespace tesk::platform::win32
