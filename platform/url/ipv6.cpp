#include "ipv6.hpp"

#include <array>
#include <cstdint>

#include "tesk/url/ascii.hpp"

namespace tesk::url::detail {
namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

constexpr std::array<std::int8_t, 256> make_hex_values() {
  std::array<std::int8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = static_cast<std::int8_t>(
        ascii::is_hex(static_cast<unsigned char>(c)) ? ascii::hex_value(static_cast<unsigned char>(c)) : -1);
  return table;
}
constexpr std::array<std::int8_t, 256> kHexValue = make_hex_values();

// The dotted-decimal end of an address, "a.b.c.d" and nothing after it, into two pieces.
bool parse_ipv4_tail(const unsigned char* p, const unsigned char* end, std::uint16_t* pieces) noexcept {
  std::uint32_t value = 0;
  for (int numbers_seen = 0; numbers_seen < 4; ++numbers_seen) {
    if (numbers_seen > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    if (p == end || !ascii::is_digit(*p)) return false;
    unsigned number = *p++ - '0';
    while (p != end && ascii::is_digit(*p)) {
      if (number == 0) return false;  // no leading zeros
      number = number * 10 + (*p++ - '0');
      if (number > 255) return false;
    }
    value = value << 8 | number;
  }
  if (p != end) return false;
  pieces[0] = static_cast<std::uint16_t>(value >> 16);
  pieces[1] = static_cast<std::uint16_t>(value);
  return true;
}

constexpr std::size_t kNoCompress = 9;

bool parse_ipv6(std::string_view in, Ipv6& address) noexcept {
  address.fill(0);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  std::size_t piece = 0;
  std::size_t compress = kNoCompress;
  if (p != end && *p == ':') {
    if (end - p < 2 || p[1] != ':') return false;
    p += 2;
    piece = compress = 1;
  }
  while (p != end) {
    if (piece == 8) return false;
    if (*p == ':') {
      if (compress != kNoCompress) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    const auto* const first = p;
    unsigned value = 0;
    while (p != end && p - first < 4 && kHexValue[*p] >= 0) value = value << 4 | static_cast<unsigned>(kHexValue[*p++]);
    if (p != end && *p == '.') {
      if (p == first || piece > 6) return false;
      if (!parse_ipv4_tail(first, end, &address[piece])) return false;
      piece += 2;
      break;
    }
    if (p != end && (*p != ':' || ++p == end)) return false;
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress == kNoCompress) return piece == 8;
  // The pieces after "::" move to the end; zeros fill the gap.
  const std::size_t moved = piece - compress;
  for (std::size_t k = 0; k < moved; ++k) address[7 - k] = address[piece - 1 - k];
  for (std::size_t k = compress; k < 8 - moved; ++k) address[k] = 0;
  return true;
}

char* write_hex(char* out, unsigned value) noexcept {
  int shift = value >= 0x1000 ? 12 : value >= 0x100 ? 8 : value >= 0x10 ? 4 : 0;
  for (; shift >= 0; shift -= 4) *out++ = "0123456789abcdef"[(value >> shift) & 0xF];
  return out;
}

std::size_t write_bracketed(const Ipv6& address, char* out) noexcept {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t compress = kNoCompress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  char* o = out;
  *o++ = '[';
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == compress) {
      if (i == 0) *o++ = ':';  // otherwise the piece before wrote one
      *o++ = ':';
      i += best - 1;
      continue;
    }
    o = write_hex(o, address[i]);
    if (i != 7) *o++ = ':';
  }
  *o++ = ']';
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t serialize_bracketed_ipv6(std::string_view bracketed, char* out) noexcept {
  if (bracketed.size() < 2 || bracketed.front() != '[' || bracketed.back() != ']') return 0;
  Ipv6 address;
  if (!parse_ipv6(bracketed.substr(1, bracketed.size() - 2), address)) return 0;
  return write_bracketed(address, out);
}

}  // namespace tesk::url::detail
