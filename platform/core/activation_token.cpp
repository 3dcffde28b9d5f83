/*
 * Filters the token strings other programs hand over and reads the X11 time from one.
 * launch_activation_token tries its two values in order through usable_activation_token, which
 * checks the length and then every byte. activation_time works apart from them: it looks at the
 * suffix alone and does not test whether the rest of the token is usable. No state is kept, and a
 * refusal is an empty optional.
 */
#include "core/activation_token.hpp"

#include <limits>

namespace tesk::platform {
namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) holding no
// C0 or C1 control character.
bool printable_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7f) return false;
      ++i;
      continue;
    }
    // `least` is the smallest code point that needs this many bytes. It exposes overlong forms: E0
    // 80 AF decodes to 0x2F, which is below 0x800, so it is refused.
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2, code = lead & 0x1fu, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3, code = lead & 0x0fu, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // i is below the size here, so the subtraction cannot wrap, and the loop below never reads
    // past the end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0u) != 0x80) return false;
      code = (code << 6) | (next & 0x3fu);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    if (code >= 0x80 && code <= 0x9f) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> usable_activation_token(std::string_view token) {
  if (token.empty() || token.size() > ACTIVATION_TOKEN_LIMIT || !printable_utf8(token)) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> launch_activation_token(const char* xdg_activation_token, const char* desktop_startup_id) {
  for (const char* value : {xdg_activation_token, desktop_startup_id}) {
    if (value == nullptr) continue;
    if (auto token = usable_activation_token(value)) return token;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> activation_time(std::string_view token) {
  constexpr std::string_view MARK = "_TIME";
  // The last mark counts, so a "_TIME" earlier in the token does no harm.
  const auto at = token.rfind(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + MARK.size());
  if (digits.empty()) return std::nullopt;
  std::uint64_t time = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit sum from overflowing however long the digits run:
    // 4294967295 passes, 4294967296 does not.
    if (time > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (time == 0) return std::nullopt;  // X11's "current time", which says nothing
  return static_cast<std::uint32_t>(time);
}

}  // namespace tesk::platform
