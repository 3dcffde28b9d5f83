// libFuzzer target for the JSON reader and writer the page bridge reads pages' calls with.
// Properties checked for any input bytes:
// - reading never crashes, leaks or hits undefined behaviour;
// - what reads has no container deeper than the nesting limit, no repeated member name in
//   any object, and only UTF-8 in its strings;
// - wrapped in arrays up to the limit it still reads; one level more is a nesting error;
// - written back out, it reads back equal and writes the same text again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tesk/platform/json.hpp"

namespace {

using tesk::platform::JSON_MAX_DEPTH;
using tesk::platform::JsonValue;
using tesk::platform::parse_json;
using tesk::platform::to_json;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view text = {}) {
  std::fprintf(stderr, "json_fuzz: %s\n  input: <%.*s>\n  text: <%.*s>\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(text.size()), text.data());
  std::abort();
}

// The number of arrays and objects around the deepest value (0 for a scalar).
int depth(const JsonValue& v) {
  int deepest = 0;
  for (const auto& item : v.array) deepest = std::max(deepest, depth(item));
  for (const auto& [_, member] : v.object) deepest = std::max(deepest, depth(member));
  return v.is(JsonValue::Kind::array) || v.is(JsonValue::Kind::object) ? deepest + 1 : 0;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Every object's member names are distinct and every string is UTF-8, all the way down.
bool well_formed(const JsonValue& v) {
  if (!valid_utf8(v.string)) return false;
  std::set<std::string_view> names;
  for (const auto& [name, member] : v.object)
    if (!valid_utf8(name) || !names.insert(name).second || !well_formed(member)) return false;
  return std::all_of(v.array.begin(), v.array.end(), well_formed);
}

std::string wrapped(std::string_view text, int levels) {
  return std::string(levels, '[') + std::string(text) + std::string(levels, ']');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto value = parse_json(input);
  if (!value) return 0;

  const int levels = depth(*value);
  if (levels > JSON_MAX_DEPTH) fail("read a value nested deeper than the limit", input);
  if (!well_formed(*value)) fail("read a repeated member name or a string that is not UTF-8", input);

  const std::string text = to_json(*value);
  const auto again = parse_json(text);
  if (!again) fail("written text does not read back", input, text);
  if (*again != *value) fail("written text reads back as another value", input, text);
  if (to_json(*again) != text) fail("written text is written differently the second time", input, text);

  if (!parse_json(wrapped(text, JSON_MAX_DEPTH - levels))) fail("a value at the nesting limit does not read", input);
  const auto too_deep = parse_json(wrapped(text, JSON_MAX_DEPTH - levels + 1));
  if (too_deep || too_deep.error().message.find("nesting") == std::string::npos)
    fail("a value past the nesting limit is not refused as such", input);
  return 0;
}
