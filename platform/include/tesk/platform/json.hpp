#pragma once

// JSON (RFC 8259) as the page bridge exchanges it with pages: a reader with a nesting limit
// and a writer. Numbers are doubles, as in the pages' own scripts; object members keep their
// order, and a repeated member name is an error rather than a silent overwrite.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;

  static JsonValue of(bool b) {
    JsonValue v;
    v.kind = Kind::boolean;
    v.boolean = b;
    return v;
  }
  static JsonValue of(double n) {
    JsonValue v;
    v.kind = Kind::number;
    v.number = n;
    return v;
  }
  static JsonValue of(int n) { return of(static_cast<double>(n)); }
  static JsonValue of(std::string s) {
    JsonValue v;
    v.kind = Kind::string;
    v.string = std::move(s);
    return v;
  }
  static JsonValue of(const char* s) { return of(std::string(s)); }
  static JsonValue list(std::vector<JsonValue> items) {
    JsonValue v;
    v.kind = Kind::array;
    v.array = std::move(items);
    return v;
  }
  static JsonValue record(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonValue v;
    v.kind = Kind::object;
    v.object = std::move(members);
    return v;
  }

  bool is(Kind k) const { return kind == k; }
  // The member named `key` of an object, or nullptr.
  const JsonValue* find(std::string_view key) const;
  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

inline constexpr int JSON_MAX_DEPTH = 32;

// The error names what is wrong and the byte offset where it was found.
Result<JsonValue> parse_json(std::string_view text);

// Compact JSON text. Non-finite numbers, which JSON cannot carry, are written as null.
std::string to_json(const JsonValue& value);

// The name of a kind as an error message says it ("a string", "an object", …).
std::string_view describe(JsonValue::Kind kind);

}  // namespace tesk::platform
