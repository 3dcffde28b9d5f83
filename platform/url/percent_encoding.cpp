#include "tesk/url/percent_encoding.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "tesk/url/ascii.hpp"

namespace tesk::url {
namespace {

constexpr std::size_t kSetCount = 8;
using Table = std::array<bool, 256>;

constexpr Table add(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Table c0_control_table() {
  Table t{};
  for (std::size_t i = 0; i < 0x20; ++i) t[i] = true;
  for (std::size_t i = 0x7F; i < 256; ++i) t[i] = true;
  return t;
}

constexpr std::array<Table, kSetCount> make_tables() {
  std::array<Table, kSetCount> t{};
  t[static_cast<std::size_t>(EncodeSet::c0_control)] = c0_control_table();
  t[static_cast<std::size_t>(EncodeSet::fragment)] = add(c0_control_table(), " \"<>`");
  const Table query = add(c0_control_table(), " \"#<>");
  t[static_cast<std::size_t>(EncodeSet::query)] = query;
  t[static_cast<std::size_t>(EncodeSet::special_query)] = add(query, "'");
  const Table path = add(query, "?^`{}");
  t[static_cast<std::size_t>(EncodeSet::path)] = path;
  const Table userinfo = add(path, "/:;=@[\\]|");
  t[static_cast<std::size_t>(EncodeSet::userinfo)] = userinfo;
  const Table component = add(userinfo, "$%&+,");
  t[static_cast<std::size_t>(EncodeSet::component)] = component;
  t[static_cast<std::size_t>(EncodeSet::form_urlencoded)] = add(component, "!'()~");
  return t;
}

constexpr std::array<Table, kSetCount> kTables = make_tables();

// One step of the UTF-8 decoder of the Encoding Standard. Returns the length of the
// well-formed sequence at `s`, or 0 with `bad` set to the bytes that make one U+FFFD.
std::size_t utf8_step(const unsigned char* s, std::size_t n, std::size_t& bad) noexcept {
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

void append_byte_escape(std::string& out, unsigned char b) {
  const char escape[3] = {'%', ascii::upper_hex_digit(b >> 4u), ascii::upper_hex_digit(b)};
  out.append(escape, 3);
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) noexcept {
  return kTables[static_cast<std::size_t>(set)][c];
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus) {
  const Table& table = kTables[static_cast<std::size_t>(set)];
  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !table[s[run]]) ++run;
    out.append(input.data() + i, run - i);
    i = run;
    if (i == n) break;
    const unsigned char b = s[i];
    if (b < 0x80) {
      if (space_as_plus && b == ' ') {
        out.push_back('+');
      } else {
        append_byte_escape(out, b);
      }
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_step(s + i, n - i, bad);
    if (len == 0) {
      out.append("%EF%BF%BD");
      i += bad;
      continue;
    }
    for (std::size_t k = 0; k < len; ++k) append_byte_escape(out, s[i + k]);
    i += len;
  }
}

std::string percent_encode_utf8(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, set, space_as_plus);
  return out;
}

void append_percent_decoded(std::string& out, std::string_view input) {
  std::size_t i = 0;
  const std::size_t n = input.size();
  while (i < n) {
    const std::size_t pct = input.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(input.substr(i));
      break;
    }
    out.append(input.substr(i, pct - i));
    const auto hi = static_cast<unsigned char>(pct + 1 < n ? input[pct + 1] : 0);
    const auto lo = static_cast<unsigned char>(pct + 2 < n ? input[pct + 2] : 0);
    if (ascii::is_hex(hi) && ascii::is_hex(lo)) {
      out.push_back(static_cast<char>(ascii::hex_value(hi) * 16 + ascii::hex_value(lo)));
      i = pct + 3;
    } else {
      out.push_back('%');
      i = pct + 1;
    }
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  append_percent_decoded(out, input);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view input) {
  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  std::size_t i = 0;
  std::size_t run_start = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_step(s + i, n - i, bad);
    if (len != 0) {
      i += len;
      continue;
    }
    out.append(input.data() + run_start, i - run_start);
    out.append(kReplacementUtf8);
    i += bad;
    run_start = i;
  }
  out.append(input.data() + run_start, n - run_start);
}

bool is_valid_utf8(std::string_view input) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_step(s + i, n - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace tesk::url
