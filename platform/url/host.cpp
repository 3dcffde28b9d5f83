/*
 * Turns the host text of a URL into its serialized form. A leading '[' selects IPv6; otherwise an
 * opaque host is checked and percent-encoded, and everything else is percent-decoded, converted to
 * ASCII and, if its last label looks numeric, read as IPv4. The append functions write to the end
 * of the caller's string, and parse_host wraps them for a fresh one.
 */
#include "tesk/url/host.hpp"

#include <array>
#include <cstdint>

#include "domain_to_ascii.hpp"
#include "ipv6.hpp"
#include "scratch_buffer.hpp"
#include "tesk/url/ascii.hpp"
#include "tesk/url/percent_encoding.hpp"

namespace tesk::url {
namespace {

constexpr std::array<bool, 256> make_forbidden_host_table() {
  std::array<bool, 256> table{};
  for (char c : detail::kForbiddenHostCodePoints) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden_host_table();

constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept { return kForbiddenHost[c]; }

// ---------------------------------------------------------------------------------------
// IPv4

constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;  // any such value fails

// The IPv4 number parser; values above 2^40 saturate, which still fails every range check.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) noexcept {
  if (s.empty()) return false;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits, so the loop is skipped and the value is 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // "010" is 8, and "09" is refused because 9 is no octal digit.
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
    // Clamping at every digit also keeps the next multiplication far inside 64 bits, however long
    // the input.
    if (value > kIpv4Saturation) value = kIpv4Saturation;
  }
  return true;
}

// Decides whether a domain must be an IPv4 address. One trailing dot is ignored; with two, as in
// "1..", the last label is empty and the text stays a domain.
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
    // A fifth part fails before it could be stored past the array.
    if (count == numbers.size()) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier ones leave: below 2^8 with four parts, 2^32 with
  // one. "1.256" has the limit 2^24 and gives 256 + (1 << 24), which is 1.0.1.0.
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

// A domain, or an IPv4 address written in any of the forms the IPv4 parser reads.
bool append_domain_host(std::string& out, std::string_view domain) {
  const std::size_t start = out.size();
  if (!detail::append_domain_to_ascii(out, domain, false)) return false;
  const std::string_view ascii_domain(out.data() + start, out.size() - start);
  if (!ends_in_a_number(ascii_domain)) return true;
  std::uint32_t address = 0;
  const bool ok = parse_ipv4(ascii_domain, address);
  out.resize(start);
  if (!ok) return false;
  append_ipv4(out, address);
  return true;
}

// Hosts are short: percent-decoding one needs the heap only beyond this.
constexpr std::size_t kStackHost = 256;

}  // namespace

bool append_parsed_host(std::string& out, std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    char ipv6[detail::kMaxBracketedIpv6];
    const std::size_t length = detail::serialize_bracketed_ipv6(input, ipv6);
    if (length == 0) return false;
    out.append(ipv6, length);
    return true;
  }
  if (is_opaque) {
    // Checked in full before anything is appended, so a refusal leaves `out` unchanged. '%' is not
    // in the table, so existing escapes are accepted.
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
    }
    append_percent_encoded(out, input, EncodeSet::c0_control);
    return true;
  }
  if (input.find('%') == std::string_view::npos) return append_domain_host(out, input);
  // Decoding never lengthens the text, so input.size() is room enough. It comes before the domain
  // checks, so "%2E" separates labels like a dot and "%2F" is refused like '/'.
  detail::ScratchBuffer<char, kStackHost> decoded(input.size());
  const char* const end = percent_decode_to(input, decoded.data());
  return append_domain_host(out, {decoded.data(), static_cast<std::size_t>(end - decoded.data())});
}

std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  std::string out;
  if (!append_parsed_host(out, input, is_opaque)) return std::unexpected(ParseError::invalid_url);
  return out;
}

}  // namespace tesk::url
