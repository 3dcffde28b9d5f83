#include "tesk/url/host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include "icu_idna.hpp"
#include "ipv6.hpp"
#include "tesk/url/ascii.hpp"
#include "tesk/url/percent_encoding.hpp"

namespace tesk::url {
namespace {

// The forbidden host code points (all ASCII).
constexpr std::array<bool, 256> make_forbidden_host_table() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden_host_table();

constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept { return kForbiddenHost[c]; }

constexpr bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// UTS #46 through ICU. One UIDNA object per option set, made on first use: the objects are
// immutable and ICU allows using one from many threads.

constexpr std::uint32_t kUts46Options = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                        UIDNA_CHECK_CONTEXTJ;
// ICU always checks hyphens; the URL Standard runs ToASCII with CheckHyphens=false.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// VerifyDnsLength=false outside strict mode.
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

class Uts46 {
 public:
  explicit Uts46(std::uint32_t options) {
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

 private:
  UIDNA* idna_ = nullptr;
};

const UIDNA* uts46(bool be_strict) {
  if (be_strict) {
    static const Uts46 strict(kUts46Options | UIDNA_USE_STD3_RULES);
    return strict.get();
  }
  static const Uts46 lenient(kUts46Options);
  return lenient.get();
}

// ICU before 76 carries the UTS #46 data of Unicode 15.0. Unicode 16.0 changed the status of
// these code points (found by comparing ICU's "uts46" mapping of every code point with the
// Unicode 16.0 IdnaMappingTable): ICU disallows them, or maps U+1E9E to "ss", where Unicode
// 16.0 maps them to the second value, or ignores them when it is 0. Mapping them before ICU
// runs gives the Unicode 16.0 result. U+1806, valid since 16.0, cannot be fixed this way.
constexpr std::pair<char32_t, char32_t> kUts46Updates[] = {
    {0x04C0, 0x04CF},  {0x10A0, 0x2D00},  {0x10A1, 0x2D01},  {0x10A2, 0x2D02},   {0x10A3, 0x2D03},
    {0x10A4, 0x2D04},  {0x10A5, 0x2D05},  {0x10A6, 0x2D06},  {0x10A7, 0x2D07},   {0x10A8, 0x2D08},
    {0x10A9, 0x2D09},  {0x10AA, 0x2D0A},  {0x10AB, 0x2D0B},  {0x10AC, 0x2D0C},   {0x10AD, 0x2D0D},
    {0x10AE, 0x2D0E},  {0x10AF, 0x2D0F},  {0x10B0, 0x2D10},  {0x10B1, 0x2D11},   {0x10B2, 0x2D12},
    {0x10B3, 0x2D13},  {0x10B4, 0x2D14},  {0x10B5, 0x2D15},  {0x10B6, 0x2D16},   {0x10B7, 0x2D17},
    {0x10B8, 0x2D18},  {0x10B9, 0x2D19},  {0x10BA, 0x2D1A},  {0x10BB, 0x2D1B},   {0x10BC, 0x2D1C},
    {0x10BD, 0x2D1D},  {0x10BE, 0x2D1E},  {0x10BF, 0x2D1F},  {0x10C0, 0x2D20},   {0x10C1, 0x2D21},
    {0x10C2, 0x2D22},  {0x10C3, 0x2D23},  {0x10C4, 0x2D24},  {0x10C5, 0x2D25},   {0x115F, 0x0000},
    {0x1160, 0x0000},  {0x17B4, 0x0000},  {0x17B5, 0x0000},  {0x180E, 0x0000},   {0x1E9E, 0x00DF},
    {0x2061, 0x0000},  {0x2062, 0x0000},  {0x2063, 0x0000},  {0x206A, 0x0000},   {0x206B, 0x0000},
    {0x206C, 0x0000},  {0x206D, 0x0000},  {0x206E, 0x0000},  {0x206F, 0x0000},   {0x2132, 0x214E},
    {0x2183, 0x2184},  {0x3164, 0x0000},  {0xFFA0, 0x0000},  {0x1D173, 0x0000},  {0x1D174, 0x0000},
    {0x1D175, 0x0000}, {0x1D176, 0x0000}, {0x1D177, 0x0000}, {0x1D178, 0x0000},  {0x1D179, 0x0000},
    {0x1D17A, 0x0000}, {0x2F868, 0x36FC}, {0x2F874, 0x5F53}, {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE},
    {0x2F9BF, 0x45D7},
};

char32_t decode_utf8(std::string_view s, std::size_t& i) noexcept {  // s is well-formed
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += length;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Writes `domain` with kUts46Updates applied to `out`; false (and `out` untouched) when no
// code point of the table occurs.
bool apply_uts46_updates(std::string_view domain, std::string& out) {
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < domain.size()) {
    if (static_cast<unsigned char>(domain[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = decode_utf8(domain, i);
    const auto* found =
        std::lower_bound(std::begin(kUts46Updates), std::end(kUts46Updates), cp,
                         [](const auto& entry, char32_t key) { return entry.first < key; });
    if (found == std::end(kUts46Updates) || found->first != cp) continue;
    out.append(domain.substr(copied, start - copied));
    if (found->second != 0) append_utf8(out, found->second);
    copied = i;
  }
  if (copied == 0) return false;
  out.append(domain.substr(copied));
  return true;
}

// Appends ToASCII of `domain` (well-formed UTF-8). On failure `out` is unchanged.
bool append_uts46_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  // The ICU in use is known only at run time where it is the system's (Windows).
  std::string updated;
  if (detail::icu_major_version() < 76 && apply_uts46_updates(domain, updated)) domain = updated;
  const auto length = static_cast<std::int32_t>(domain.size());

  std::array<char, 256> stack_dest;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t written =
      uidna_nameToASCII_UTF8(idna, domain.data(), length, stack_dest.data(),
                             static_cast<std::int32_t>(stack_dest.size()), &info, &status);
  const char* result = stack_dest.data();
  std::string heap_dest;
  if (status == U_BUFFER_OVERFLOW_ERROR && written > 0) {
    heap_dest.resize(static_cast<std::size_t>(written));
    info = UIDNAInfo(UIDNA_INFO_INITIALIZER);
    status = U_ZERO_ERROR;
    written = uidna_nameToASCII_UTF8(idna, domain.data(), length, heap_dest.data(), written, &info,
                                     &status);
    result = heap_dest.data();
  }
  if (U_FAILURE(status) || written < 0) return false;
  const std::uint32_t ignored = kHyphenErrors | (be_strict ? 0u : kDnsLengthErrors);
  if ((info.errors & ~ignored) != 0) return false;
  out.append(result, static_cast<std::size_t>(written));
  return true;
}

// Domain to ASCII, appending to `out`; `domain` is well-formed UTF-8.
// An ASCII domain is only lower-cased: UTS #46 maps ASCII to itself except for case, and the
// web-platform conformance data expects ASCII "xn--" labels to pass through unchecked.
bool append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  const std::size_t start = out.size();
  if (!be_strict && is_ascii(domain)) {
    for (char c : domain) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
        out.resize(start);
        return false;
      }
      out.push_back(ascii::to_lower(c));
    }
  } else {
    if (!append_uts46_to_ascii(out, domain, be_strict)) return false;
    for (std::size_t i = start; i < out.size(); ++i) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) {
        out.resize(start);
        return false;
      }
    }
  }
  if (out.size() == start) return false;  // e.g. a domain of only ignored code points
  return true;
}

// ---------------------------------------------------------------------------------------
// IPv4

constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;  // any such value fails

// The IPv4 number parser; values above 2^40 saturate, which still fails every range check.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) noexcept {
  if (s.empty()) return false;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  value = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && ascii::is_hex(c)) {
      digit = static_cast<unsigned>(ascii::hex_value(c));
    } else if (ascii::is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return false;
    }
    value = value * radix + digit;
    if (value > kIpv4Saturation) value = kIpv4Saturation;
  }
  return true;
}

bool ends_in_a_number(std::string_view s) noexcept {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && ascii::is_digit(static_cast<unsigned char>(c));
  if (all_digits) return true;
  std::uint64_t ignored = 0;
  return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view s, std::uint32_t& address) noexcept {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (count == numbers.size()) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(ipv4);
  return true;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    ascii::append_decimal(out, (address >> shift) & 0xFFu);
    if (shift != 0) out.push_back('.');
  }
}

bool append_ascii_domain_host(std::string& out, std::string_view domain) {
  const std::size_t start = out.size();
  if (!append_domain_to_ascii(out, domain, false)) return false;
  const std::string_view ascii_domain(out.data() + start, out.size() - start);
  if (!ends_in_a_number(ascii_domain)) return true;
  std::uint32_t address = 0;
  const bool ok = parse_ipv4(ascii_domain, address);
  out.resize(start);
  if (!ok) return false;
  append_ipv4(out, address);
  return true;
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  bool ok = false;
  if (is_valid_utf8(domain)) {
    ok = append_domain_to_ascii(result, domain, be_strict);
  } else {
    std::string fixed;
    append_utf8_lossy(fixed, domain);
    ok = append_domain_to_ascii(result, fixed, be_strict);
  }
  if (!ok) return std::unexpected(ParseError::invalid_url);
  return result;
}

bool append_parsed_host(std::string& out, std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    char ipv6[detail::kMaxBracketedIpv6];
    const std::size_t length = detail::serialize_bracketed_ipv6(input, ipv6);
    if (length == 0) return false;
    out.append(ipv6, length);
    return true;
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
    }
    append_percent_encoded(out, input, EncodeSet::c0_control);
    return true;
  }
  // Hot path: a plain ASCII host needs neither percent-decoding nor ICU.
  bool simple = true;
  for (char c : input) {
    const auto b = static_cast<unsigned char>(c);
    simple = simple && b < 0x80 && b != '%';
  }
  if (simple) return append_ascii_domain_host(out, input);

  std::string decoded;
  decoded.reserve(input.size());
  append_percent_decoded(decoded, input);
  if (is_valid_utf8(decoded)) return append_ascii_domain_host(out, decoded);
  std::string fixed;
  append_utf8_lossy(fixed, decoded);
  return append_ascii_domain_host(out, fixed);
}

std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  std::string out;
  if (!append_parsed_host(out, input, is_opaque)) return std::unexpected(ParseError::invalid_url);
  return out;
}

}  // namespace tesk::url
