#pragma once

// A small JSON reader for the conformance data: enough of RFC 8259 for the
// web-platform-tests files (strings become UTF-8, lone surrogates become U+FFFD).

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::test {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;

  bool is_null() const { return kind == Kind::null; }
  bool is_string() const { return kind == Kind::string; }
  bool is_object() const { return kind == Kind::object; }
  // The member named `key` of an object, or nullptr.
  const JsonValue* find(std::string_view key) const;
};

// The error names the byte offset of the problem.
std::expected<JsonValue, std::string> parse_json(std::string_view text);
std::expected<JsonValue, std::string> read_json_file(const std::string& path);

}  // namespace tesk::test
