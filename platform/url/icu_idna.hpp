#pragma once

// The part of ICU's C API that domain-to-ASCII uses. On Linux it is ICU's own header, linked
// as usual. Windows ships ICU as a system DLL with no import library for MinGW, so there the
// same names are declared here and forwarded to functions looked up when first used.

#if defined(_WIN32)

#include <cstdint>

using UErrorCode = int;
using UBool = std::int8_t;
using UChar = char16_t;  // ICU's own choice for C++, the same 16 bits as the DLL's wchar_t
inline constexpr UErrorCode U_ZERO_ERROR = 0;
inline constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
inline constexpr UErrorCode U_MISSING_RESOURCE_ERROR = 2;
inline bool U_FAILURE(UErrorCode code) { return code > U_ZERO_ERROR; }

struct UIDNA;
struct UIDNAInfo {
  std::int16_t size;
  UBool isTransitionalDifferent;
  UBool reservedB3;
  std::uint32_t errors;
  std::int32_t reservedI2;
  std::int32_t reservedI3;
};
#define UIDNA_INFO_INITIALIZER {static_cast<std::int16_t>(sizeof(UIDNAInfo)), 0, 0, 0, 0, 0}

enum : std::uint32_t {
  UIDNA_USE_STD3_RULES = 2,
  UIDNA_CHECK_BIDI = 4,
  UIDNA_CHECK_CONTEXTJ = 8,
  UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10,
  UIDNA_NONTRANSITIONAL_TO_UNICODE = 0x20,
};
enum : std::uint32_t {
  UIDNA_ERROR_EMPTY_LABEL = 1,
  UIDNA_ERROR_LABEL_TOO_LONG = 2,
  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 4,
  UIDNA_ERROR_LEADING_HYPHEN = 8,
  UIDNA_ERROR_TRAILING_HYPHEN = 0x10,
  UIDNA_ERROR_HYPHEN_3_4 = 0x20,
};

UIDNA* uidna_openUTS46(std::uint32_t options, UErrorCode* status);
void uidna_close(UIDNA* idna);
std::int32_t uidna_nameToASCII(const UIDNA* idna, const UChar* name, std::int32_t length, UChar* dest,
                               std::int32_t capacity, UIDNAInfo* info, UErrorCode* status);

#else

#include <unicode/uidna.h>
#include <unicode/uversion.h>

#endif

namespace tesk::url::detail {

// The major version of the ICU in use (0 when none could be loaded).
int icu_major_version();

}  // namespace tesk::url::detail
