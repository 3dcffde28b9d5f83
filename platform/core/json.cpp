/*
 * Parses JSON text into a tree of JsonValue and writes such a tree back as compact text. A Reader
 * walks the text once with a single cursor; its parse methods call each other recursively, and on
 * success each leaves the cursor just past what it took. A failure returns false up the whole
 * chain, and document() turns the recorded message into the failed Result. Writing recurses over
 * the tree in the same way, appending to one string.
 */
#include "tesk/platform/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

namespace tesk::platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The lead byte holds the length mark and the top bits, each later byte 0x80 plus six bits: U+20AC
// becomes E2 82 AC. Surrogates are not caught here, so the caller must have replaced them.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Good for one document: the cursor and the error are not reset. It holds only a view, so the text
// must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Space may stand on both sides of the value, but nothing else after it: "1 2" fails at offset
  // 2.
  Result<JsonValue> document() {
    JsonValue value;
    if (!parse_value(value, 0)) return fail(error_);
    skip_space();
    if (pos_ != text_.size()) {
      error("trailing data");
      return fail(error_);
    }
    return value;
  }

 private:
  // Keeps the first message only, and returns false so that a caller can fail and report in one
  // statement. The offset is the cursor's, which is why some callers move it back before calling.
  bool error(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at offset " + std::to_string(pos_);
    return false;
  }
  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // The cursor moves only on a match. substr clips at the end of the text, so a word longer than
  // what is left compares unequal.
  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The first byte decides the kind. `out` must be a fresh value, since characters, members and
  // elements are appended to what it holds.
  bool parse_value(JsonValue& out, int depth) {
    skip_space();
    if (pos_ >= text_.size()) return error("unexpected end");
    switch (text_[pos_]) {
      // Without a limit, a text of nothing but opening brackets would recurse once per byte and
      // exhaust the stack.
      case '{':
      case '[':
        // depth counts the arrays and objects around this one
        if (depth >= JSON_MAX_DEPTH) return error("nesting deeper than 32 levels");
        return text_[pos_] == '{' ? parse_object(out, depth) : parse_array(out, depth);
      case '"':
        out.kind = JsonValue::Kind::string;
        return parse_string(out.string);
      case 't':
        out = JsonValue::of(true);
        // Only a prefix is matched: "truex" gets past this, and the x fails in whatever reads
        // next.
        return consume("true") || error("bad literal");
      case 'f':
        out = JsonValue::of(false);
        return consume("false") || error("bad literal");
      case 'n':
        out = JsonValue{};
        return consume("null") || error("bad literal");
      default:
        return parse_number(out);
    }
  }

  bool parse_object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::object;
    ++pos_;  // '{'
    skip_space();
    if (consume("}")) return true;
    // Looked up in a set rather than in the members: a page's call may have many of them.
    std::unordered_set<std::string> names;
    while (true) {
      skip_space();
      std::string key;
      // Also what refuses a trailing comma: after one, the loop wants another name, and '}' is
      // none.
      if (pos_ >= text_.size() || text_[pos_] != '"') return error("expected a member name");
      // Kept so that a repeated name is reported at its opening quote, not after it.
      const std::size_t key_at = pos_;
      if (!parse_string(key)) return false;
      if (!names.insert(key).second) {
        pos_ = key_at;
        return error("repeated member name");
      }
      skip_space();
      if (!consume(":")) return error("expected ':'");
      JsonValue value;
      if (!parse_value(value, depth + 1)) return false;
      out.object.emplace_back(std::move(key), std::move(value));
      skip_space();
      if (consume("}")) return true;
      if (!consume(",")) return error("expected ',' or '}'");
    }
  }

  bool parse_array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::array;
    ++pos_;  // '['
    skip_space();
    if (consume("]")) return true;
    while (true) {
      JsonValue value;
      // After a comma a value must follow: in "[1,]" the ']' falls through to parse_number, which
      // refuses it.
      if (!parse_value(value, depth + 1)) return false;
      out.array.push_back(std::move(value));
      skip_space();
      if (consume("]")) return true;
      if (!consume(",")) return error("expected ',' or ']'");
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool parse_number(JsonValue& out) {
    // The grammar is checked by hand first, because from_chars also takes forms JSON forbids, such
    // as "01" or "inf". It then converts exactly the span that passed.
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
      return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // Every byte that starts no other value ends up here too, hence the general message, given at
    // the value's first byte.
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
      pos_ = start;
      return error("unexpected character");
    }
    // A leading zero is the whole integer part: "012" reads as 0 and leaves "12" for the caller to
    // refuse.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      // At least one digit must follow the point, so "1." fails; the exponent below has the same
      // rule.
      if (digits() == 0) return error("bad number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return error("bad number");
    }
    out.kind = JsonValue::Kind::number;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, out.number);
    // A number too large for a double, such as 1e999, is an error rather than infinity.
    if (ec == std::errc::result_out_of_range || !std::isfinite(out.number)) {
      pos_ = start;
      return error("number out of range");
    }
    if (ec != std::errc() || end != text_.data() + pos_) return error("bad number");
    return true;
  }

  // Expects the cursor just past the 'u'. Each digit shifts the earlier ones up four bits, so
  // "00e9" gives 0xE9; or-ing 0x20 folds A-F onto a-f.
  bool read_hex4(std::uint32_t& value) {
    if (pos_ + 4 > text_.size()) return error("short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (is_digit(c)) {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        value |= static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        return error("bad \\u escape");
      }
    }
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, surrogates or
  // code points past U+10FFFF): JSON text is UTF-8, and what is read is written back to pages.
  bool copy_utf8_sequence(std::string& out) {
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    // Continuation bytes, C0, C1 and anything above F4 cannot start a sequence and get length 0.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || pos_ + length > text_.size()) return false;
    const auto second = static_cast<unsigned char>(text_[pos_ + 1]);
    // The second byte's range is narrower after four leads: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(text_[pos_ + k]) & 0xC0) != 0x80) return false;
    // Nothing is copied and the cursor stays put until the whole sequence has passed, so an error
    // points at its lead byte.
    out.append(text_.substr(pos_, length));
    pos_ += length;
    return true;
  }

  // Expects the cursor on the opening quote, which both callers have checked. Appends the decoded
  // text, not the escapes.
  bool parse_string(std::string& out) {
    ++pos_;  // '"'
    while (true) {
      if (pos_ >= text_.size()) return error("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return error("control character in string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Back onto the lead byte, where copy_utf8_sequence starts reading.
        --pos_;
        if (!copy_utf8_sequence(out)) return error("invalid UTF-8 in string");
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return error("unterminated escape");
      switch (const char e = text_[pos_++]) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          // A high surrogate is half a character; only an escape directly behind it can complete
          // it.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200, which is
              // U+1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;  // the next escape stands on its own
            }
          }
          // Surrogates have no valid UTF-8 form; copy_utf8_sequence would refuse them if the text
          // were read again.
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate
          append_utf8(out, cp);
          break;
        }
        default:
          --pos_;
          return error("bad escape");
      }
    }
  }

  std::string_view text_;
  // The next unread byte; never past the end of text_.
  std::size_t pos_ = 0;
  std::string error_;
};

// Bytes from 0x80 up pass through unchanged, so the output is valid UTF-8 only if the string was.
// Strings from the Reader have been checked.
void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write(std::string& out, const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::null:
      out += "null";
      return;
    case JsonValue::Kind::boolean:
      out += v.boolean ? "true" : "false";
      return;
    case JsonValue::Kind::number: {
      // JSON has no spelling for infinity or NaN. The Reader lets neither in, but a value built in
      // code may hold one.
      if (!std::isfinite(v.number)) {
        out += "null";
        return;
      }
      char digits[32];
      // Gives the shortest digits that read back as the same double. It writes no terminator, so
      // the length comes from `end`.
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.number);
      out.append(digits, ec == std::errc() ? end : digits);
      return;
    }
    case JsonValue::Kind::string:
      write_string(out, v.string);
      return;
    case JsonValue::Kind::array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.array.size(); ++i) {
        if (i > 0) out.push_back(',');
        write(out, v.array[i]);
      }
      out.push_back(']');
      return;
    case JsonValue::Kind::object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.object.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_string(out, v.object[i].first);
        out.push_back(':');
        write(out, v.object[i].second);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

// Scans the members in order and returns the first match, or null. The pointer is into this value,
// and lasts only as long as its members are left alone.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : object)
    if (name == key) return &value;
  return nullptr;
}

// The text need only last for this call, since the result holds copies.
Result<JsonValue> parse_json(std::string_view text) { return Reader(text).document(); }

std::string to_json(const JsonValue& value) {
  std::string out;
  write(out, value);
  return out;
}

std::string_view describe(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return "a boolean";
    case JsonValue::Kind::number:
      return "a number";
    case JsonValue::Kind::string:
      return "a string";
    case JsonValue::Kind::array:
      return "an array";
    case JsonValue::Kind::object:
      return "an object";
  }
  return "a value";
}

}  // namespace tesk::platform
