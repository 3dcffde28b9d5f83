#include "domain_to_ascii.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "icu_idna.hpp"
#include "scratch_buffer.hpp"
#include "tesk/url/ascii.hpp"
#include "tesk/url/host.hpp"
#include "utf8.hpp"

namespace tesk::url {
namespace detail {
namespace {

constexpr std::array<bool, 256> make_forbidden_domain_table() {
  std::array<bool, 256> table{};
  for (char c : kForbiddenHostCodePoints) table[static_cast<unsigned char>(c)] = true;
  for (std::size_t c = 0; c <= 0x1F; ++c) table[c] = true;
  table['%'] = true;
  table[0x7F] = true;
  return table;
}
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_domain_table();

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// UTS #46 through ICU. One UIDNA object per option set, made on first use: the objects are
// immutable and ICU allows using one from many threads.

constexpr std::uint32_t kUts46Options =
    UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;
// ICU always checks hyphens; the URL Standard runs ToASCII with CheckHyphens=false.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// VerifyDnsLength=false outside strict mode.
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// The ICU in use is known only at run time where it is the system's (Windows), hence
// `old_data` (see kUts46Updates), looked up once with the object.
class Uts46 {
 public:
  explicit Uts46(std::uint32_t options) : old_data_(icu_major_version() < 76) {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Uts46() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;
  const UIDNA* get() const noexcept { return idna_; }
  bool old_data() const noexcept { return old_data_; }

 private:
  UIDNA* idna_ = nullptr;
  bool old_data_;
};

const Uts46& uts46(bool be_strict) {
  if (be_strict) {
    static const Uts46 strict(kUts46Options | UIDNA_USE_STD3_RULES);
    return strict;
  }
  static const Uts46 lenient(kUts46Options);
  return lenient;
}

// ICU before 76 carries the UTS #46 data of Unicode 15.0. Unicode 16.0 changed the status of
// these code points (found by comparing ICU's "uts46" mapping of every code point with the
// Unicode 16.0 IdnaMappingTable): ICU disallows them, or maps U+1E9E to "ss", where Unicode
// 16.0 maps them to the second value, or ignores them when it is 0. Mapping them before ICU
// runs gives the Unicode 16.0 result. U+1806, valid since 16.0, cannot be fixed this way.
constexpr std::pair<char32_t, char32_t> kUts46Updates[] = {
    {0x04C0, 0x04CF},  {0x10A0, 0x2D00},  {0x10A1, 0x2D01},   {0x10A2, 0x2D02},  {0x10A3, 0x2D03},  {0x10A4, 0x2D04},
    {0x10A5, 0x2D05},  {0x10A6, 0x2D06},  {0x10A7, 0x2D07},   {0x10A8, 0x2D08},  {0x10A9, 0x2D09},  {0x10AA, 0x2D0A},
    {0x10AB, 0x2D0B},  {0x10AC, 0x2D0C},  {0x10AD, 0x2D0D},   {0x10AE, 0x2D0E},  {0x10AF, 0x2D0F},  {0x10B0, 0x2D10},
    {0x10B1, 0x2D11},  {0x10B2, 0x2D12},  {0x10B3, 0x2D13},   {0x10B4, 0x2D14},  {0x10B5, 0x2D15},  {0x10B6, 0x2D16},
    {0x10B7, 0x2D17},  {0x10B8, 0x2D18},  {0x10B9, 0x2D19},   {0x10BA, 0x2D1A},  {0x10BB, 0x2D1B},  {0x10BC, 0x2D1C},
    {0x10BD, 0x2D1D},  {0x10BE, 0x2D1E},  {0x10BF, 0x2D1F},   {0x10C0, 0x2D20},  {0x10C1, 0x2D21},  {0x10C2, 0x2D22},
    {0x10C3, 0x2D23},  {0x10C4, 0x2D24},  {0x10C5, 0x2D25},   {0x115F, 0x0000},  {0x1160, 0x0000},  {0x17B4, 0x0000},
    {0x17B5, 0x0000},  {0x180E, 0x0000},  {0x1E9E, 0x00DF},   {0x2061, 0x0000},  {0x2062, 0x0000},  {0x2063, 0x0000},
    {0x206A, 0x0000},  {0x206B, 0x0000},  {0x206C, 0x0000},   {0x206D, 0x0000},  {0x206E, 0x0000},  {0x206F, 0x0000},
    {0x2132, 0x214E},  {0x2183, 0x2184},  {0x3164, 0x0000},   {0xFFA0, 0x0000},  {0x1D173, 0x0000}, {0x1D174, 0x0000},
    {0x1D175, 0x0000}, {0x1D176, 0x0000}, {0x1D177, 0x0000},  {0x1D178, 0x0000}, {0x1D179, 0x0000}, {0x1D17A, 0x0000},
    {0x2F868, 0x36FC}, {0x2F874, 0x5F53}, {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE}, {0x2F9BF, 0x45D7},
};

// Most code points are far from every entry: a bit per block of 256 code points that holds one
// spares them the search.
constexpr std::size_t kUpdateBlocks = 0x30000 >> 8;
constexpr std::array<std::uint64_t, kUpdateBlocks / 64> make_update_blocks() {
  std::array<std::uint64_t, kUpdateBlocks / 64> blocks{};
  for (const auto& [from, to] : kUts46Updates) blocks[from >> 14] |= std::uint64_t{1} << ((from >> 8) & 63);
  return blocks;
}
constexpr std::array<std::uint64_t, kUpdateBlocks / 64> kUpdateBlockBits = make_update_blocks();

// `cp` as Unicode 16.0 maps it ahead of ICU: itself, another code point, or 0 when ignored.
char32_t updated(char32_t cp) noexcept {
  if (cp >= 0x30000 || (kUpdateBlockBits[cp >> 14] >> ((cp >> 8) & 63) & 1) == 0) return cp;
  const auto* found = std::lower_bound(std::begin(kUts46Updates), std::end(kUts46Updates), cp,
                                       [](const auto& entry, char32_t key) { return entry.first < key; });
  if (found == std::end(kUts46Updates) || found->first != cp) return cp;
  return found->second;
}

// `domain` in UTF-16 for ICU, into `out` (room for domain.size() units, which is always
// enough): ill-formed sequences become U+FFFD, and with `update` kUts46Updates apply.
// Returns the number of units.
std::size_t to_utf16(std::string_view domain, bool update, char16_t* out) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(domain.data());
  const std::size_t n = domain.size();
  char16_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      *o++ = s[i++];
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = utf8_step(s + i, n - i, bad);
    char32_t cp = 0xFFFD;
    if (length == 0) {
      i += bad;
    } else {
      cp = utf8_decode(s + i, length);
      i += length;
      if (update && (cp = updated(cp)) == 0) continue;
    }
    if (cp < 0x10000) {
      *o++ = static_cast<char16_t>(cp);
    } else {
      *o++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
  }
  return static_cast<std::size_t>(o - out);
}

// Hosts are short: the input and output of ICU live on the stack up to this many units.
constexpr std::size_t kStackUnits = 256;

// Appends ToASCII of `domain`. ICU works in UTF-16; its UTF-8 entry point converts both
// ways internally, slower than the conversion here. The result is ASCII when no error the URL
// Standard counts is left (anything else is refused), and it is narrowed and checked for
// forbidden domain code points in one pass. On failure `out` is unchanged.
bool append_uts46_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  const Uts46& idna = uts46(be_strict);
  if (idna.get() == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  ScratchBuffer<char16_t, kStackUnits> source(domain.size());
  const auto length = static_cast<std::int32_t>(to_utf16(domain, idna.old_data(), source.data()));

  std::array<char16_t, kStackUnits> stack_dest;
  const char16_t* result = stack_dest.data();
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t written = uidna_nameToASCII(idna.get(), source.data(), length, stack_dest.data(),
                                           static_cast<std::int32_t>(kStackUnits), &info, &status);
  std::unique_ptr<char16_t[]> heap_dest;
  if (status == U_BUFFER_OVERFLOW_ERROR && written > 0) {
    heap_dest = std::make_unique_for_overwrite<char16_t[]>(static_cast<std::size_t>(written));
    info = UIDNAInfo(UIDNA_INFO_INITIALIZER);
    status = U_ZERO_ERROR;
    written = uidna_nameToASCII(idna.get(), source.data(), length, heap_dest.get(), written, &info, &status);
    result = heap_dest.get();
  }
  if (U_FAILURE(status) || written < 0) return false;
  const std::uint32_t ignored = kHyphenErrors | (be_strict ? 0u : kDnsLengthErrors);
  if ((info.errors & ~ignored) != 0) return false;

  // Written first, checked once at the end: the common result has nothing to refuse.
  const std::size_t start = out.size();
  const auto count = static_cast<std::size_t>(written);
  out.resize(start + count);
  char* const data = out.data() + start;
  bool refused = false;
  for (std::size_t k = 0; k < count; ++k) {
    const char16_t unit = result[k];
    data[k] = static_cast<char>(unit);
    refused |= unit >= 0x80 || kForbiddenDomain[unit & 0x7F];
  }
  if (refused) out.resize(start);
  return !refused;
}

}  // namespace

// An ASCII domain is only lower-cased: UTS #46 maps ASCII to itself except for case, and the
// web-platform conformance data expects ASCII "xn--" labels to pass through unchecked.
bool append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  const std::size_t start = out.size();
  if (!be_strict && is_ascii(domain)) {
    for (char c : domain) {
      if (kForbiddenDomain[static_cast<unsigned char>(c)]) {
        out.resize(start);
        return false;
      }
      out.push_back(ascii::to_lower(c));
    }
  } else if (!append_uts46_to_ascii(out, domain, be_strict)) {
    return false;
  }
  if (out.size() == start) return false;  // e.g. a domain of only ignored code points
  return true;
}

}  // namespace detail

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (!detail::append_domain_to_ascii(result, domain, be_strict)) return std::unexpected(ParseError::invalid_url);
  return result;
}

}  // namespace tesk::url
