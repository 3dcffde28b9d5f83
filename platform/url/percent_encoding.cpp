#include "tesk/url/percent_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tesk/url/ascii.hpp"
#include "utf8.hpp"

namespace tesk::url {
namespace {

using detail::utf8_step;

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

char* percent_decode_to(std::string_view input, char* out) noexcept {
  if (input.empty()) return out;  // its data() may be null, which memchr must not see
  const char* p = input.data();
  const char* const end = p + input.size();
  while (true) {
    const auto* pct = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
    const char* const run_end = pct != nullptr ? pct : end;
    out = std::copy(p, run_end, out);
    if (run_end == end) return out;
    p = run_end + 1;
    if (end - p >= 2 && ascii::is_hex(static_cast<unsigned char>(p[0])) &&
        ascii::is_hex(static_cast<unsigned char>(p[1]))) {
      *out++ = static_cast<char>(ascii::hex_value(static_cast<unsigned char>(p[0])) * 16 +
                                 ascii::hex_value(static_cast<unsigned char>(p[1])));
      p += 2;
    } else {
      *out++ = '%';
    }
  }
}

void append_percent_decoded(std::string& out, std::string_view input) {
  const std::size_t start = out.size();
  out.resize(start + input.size());
  char* const end = percent_decode_to(input, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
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
