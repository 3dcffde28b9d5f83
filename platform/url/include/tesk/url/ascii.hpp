#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ASCII classification as the URL Standard defines it (locale-independent, byte-based).
namespace tesk::url::ascii {

// Unsigned wrap-around turns each range check into one comparison.
constexpr bool is_alpha(unsigned char c) noexcept {
  return static_cast<unsigned>((c | 0x20) - 'a') < 26u;
}
constexpr bool is_digit(unsigned char c) noexcept { return static_cast<unsigned>(c - '0') < 10u; }
constexpr bool is_alnum(unsigned char c) noexcept { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(unsigned char c) noexcept {
  return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
constexpr int hex_value(unsigned char c) noexcept {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
constexpr char to_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// The text equals `lower` (already lower case) with ASCII letters compared without case.
constexpr bool equals_lowered(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (to_lower(text[i]) != lower[i]) return false;
  return true;
}
constexpr char upper_hex_digit(unsigned v) noexcept { return "0123456789ABCDEF"[v & 0xF]; }

// Appends a number in decimal without going through a temporary string.
inline void append_decimal(std::string& out, std::uint32_t value) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) out.push_back(digits[--n]);
}

}  // namespace tesk::url::ascii
