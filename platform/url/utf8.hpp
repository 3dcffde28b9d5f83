#pragma once

#include <cstddef>

namespace tesk::url::detail {

// One step of the UTF-8 decoder of the Encoding Standard at a byte of 0x80 or above. Returns
// the length of the well-formed sequence at `s`, or 0 with `bad` set to the bytes that make one
// U+FFFD (a maximal subpart).
inline std::size_t utf8_step(const unsigned char* s, std::size_t n, std::size_t& bad) noexcept {
  const unsigned char lead = s[0];
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= n || s[k] < lo || s[k] > hi) {
      bad = k;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// The code point of a well-formed sequence of `length` bytes.
inline char32_t utf8_decode(const unsigned char* s, std::size_t length) noexcept {
  char32_t cp = s[0] & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (s[k] & 0x3Fu);
  return cp;
}

}  // namespace tesk::url::detail
