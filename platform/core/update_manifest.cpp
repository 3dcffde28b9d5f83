/*
 * Turns the bytes of an update manifest into a filled struct, or into a text about the first
 * problem met. Small readers fetch one named member, check its JSON type and, for numbers, its
 * range, and pass errors up as text; the version and time parsers plug into them through a
 * template. The main parser goes field by field and returns early, so a manifest comes out only
 * when all its fields have passed. The version ordering and the time formatter also serve the
 * update decision.
 */
#include "core/update_manifest.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tesk/platform/json.hpp"

namespace tesk::platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `n` digits at `at`, as a number.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  // Success thus also proves that the text reaches at least to `at + n`, which the time parser
  // relies on when it indexes separators.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The text of the value for an error: a string in quotes, cut short when long.
std::string quoted(std::string_view text) {
  constexpr std::size_t shown = 40;
  if (text.size() <= shown) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, shown)) + "...\"";
}

using Fail = std::unexpected<std::string>;

// A successful result is never a null pointer, so callers dereference it without a further test.
std::expected<const JsonValue*, std::string> member(const JsonValue& object, std::string_view name,
                                                    JsonValue::Kind kind) {
  const JsonValue* value = object.find(name);
  if (!value) return Fail("\"" + std::string(name) + "\" is missing");
  if (!value->is(kind))
    return Fail("\"" + std::string(name) + "\" is " + std::string(describe(value->kind)) + ", not " +
                std::string(describe(kind)));
  return value;
}

std::expected<std::string, std::string> string_member(const JsonValue& object, std::string_view name) {
  auto value = member(object, name, JsonValue::Kind::string);
  if (!value) return Fail(value.error());
  return (*value)->string;
}

// A whole number from `least` to `most`; JSON numbers are read as doubles, which hold every
// integer up to 2^53 exactly.
std::expected<std::uint64_t, std::string> integer_member(const JsonValue& object, std::string_view name,
                                                         std::uint64_t least, std::uint64_t most) {
  auto value = member(object, name, JsonValue::Kind::number);
  if (!value) return Fail(value.error());
  const double n = (*value)->number;
  // NaN differs from itself and stops here; an infinity would pass and be caught by the range
  // check below.
  if (n != std::floor(n))
    return Fail("\"" + std::string(name) + "\" is not a whole number");
  // This must come before the cast, since converting a negative or oversized double to an unsigned
  // integer is undefined. The limits passed in lie below 2^53, so they convert to double without
  // rounding.
  if (n < static_cast<double>(least) || n > static_cast<double>(most))
    return Fail("\"" + std::string(name) + "\" is out of range (" + std::to_string(least) + " to " +
                std::to_string(most) + ")");
  return static_cast<std::uint64_t>(n);
}

// `parse` takes the member's text and returns an expected whose error is a string; that error gets
// the member's name in front, so a bad date reads as "released": followed by the reason.
template <class T, class Parse>
std::expected<T, std::string> parsed_member(const JsonValue& object, std::string_view name, Parse parse) {
  auto text = string_member(object, name);
  if (!text) return Fail(text.error());
  auto value = parse(*text);
  if (!value) return Fail("\"" + std::string(name) + "\": " + value.error());
  return *value;
}

// An empty text passes, so the caller checks the length as well.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Prints the parts as they are held, so "0.2" and "0.2.0" keep their different texts although they
// compare equal.
std::string DottedVersion::text() const {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(parts[i]);
  }
  return out;
}

std::strong_ordering operator<=>(const DottedVersion& a, const DottedVersion& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < a.parts.size() ? a.parts[i] : 0;
    const std::uint32_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

std::expected<DottedVersion, std::string> parse_dotted_version(std::string_view text) {
  const auto bad = [&] {
    return Fail(quoted(text) + " is not a version of one to four dotted numbers");
  };
  DottedVersion version;
  std::size_t at = 0;
  while (true) {
    // Without a further dot the part runs to the end of the text. "1.2" gives "1" up to the dot at
    // 1, then "2" up to the end at 3. A trailing dot leaves an empty last part, which is refused.
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    // Digits only, no sign or space, and no leading zero that would make "01" and "1" two spellings.
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), is_digit) ||
        (part.size() > 1 && part[0] == '0') || version.parts.size() == 4)
      return bad();
    // The conversion result needs no check: the part is one to nine digits, and 999999999 fits in
    // 32 bits.
    std::uint32_t value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    version.parts.push_back(value);
    if (dot == text.size()) return version;
    at = dot + 1;
  }
}

std::expected<std::chrono::sys_seconds, std::string> parse_utc_time(std::string_view text) {
  using namespace std::chrono;
  const auto bad = [&](std::string_view why) {
    return Fail(quoted(text) + " is not a UTC time like \"2026-12-18T00:00:00Z\" (" + std::string(why) + ")");
  };
  // YYYY-MM-DDTHH:MM:SS[.fraction]Z; RFC 3339 allows a lowercase "t" and "z".
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // The optionals are tested first: `s` holds a value only when the text has at least 19
  // characters, which keeps the separator indexes below within bounds.
  if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return bad("malformed");
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    // For a seconds field followed by ".25Z", `from` is 20 and the scan stops at 22, on the zone
    // letter. A dot with no digits after it is malformed.
    const std::size_t from = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == from) return bad("malformed");
  }
  // The zone letter must be the last character, so an offset such as "+00:00" or trailing text is
  // refused. The length comparison comes first and keeps `text[at]` from being read past the end.
  if (at + 1 != text.size() || (text[at] != 'Z' && text[at] != 'z')) return bad("not in UTC");
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // The digit reader lets through a month 13 or a 30 February; the calendar check catches them,
  // leap years included, so 2026-02-29 is refused.
  if (!date.ok()) return bad("no such date");
  // A leap second (60) is refused rather than guessed at: no release needs one.
  if (*h > 23 || *mi > 59 || *s > 59) return bad("no such time");
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
}

std::string format_utc_time(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so the rest is never negative: one second before 1970
  // gives 31 December 1969 and 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view bytes) {
  // The size is tested before parsing, so an oversized document costs no parsing work.
  if (bytes.size() > UPDATE_MANIFEST_MAX_BYTES)
    return Fail("the manifest is " + std::to_string(bytes.size()) + " bytes, more than the limit of " +
                std::to_string(UPDATE_MANIFEST_MAX_BYTES));
  auto json = parse_json(bytes);
  if (!json) return Fail("the manifest is not JSON: " + json.error().message);
  if (!json->is(JsonValue::Kind::object))
    return Fail("the manifest is " + std::string(describe(json->kind)) + ", not an object");
  const JsonValue& object = *json;

  UpdateManifest manifest;
  // Pairs each name with the field it fills, so both texts go through the same checks.
  for (auto [name, field] : {std::pair{"platform", &manifest.platform}, std::pair{"channel", &manifest.channel}}) {
    auto text = string_member(object, name);
    if (!text) return Fail(text.error());
    if (text->empty()) return Fail("\"" + std::string(name) + "\" is empty");
    *field = std::move(*text);
  }
  auto version = parsed_member<DottedVersion>(object, "version", parse_dotted_version);
  if (!version) return Fail(version.error());
  manifest.version = std::move(*version);

  auto url = string_member(object, "url");
  if (!url) return Fail(url.error());
  if (url->empty()) return Fail("\"url\" is empty");
  // Only presence is checked here; the text is first parsed as a URL in `decide_update`.
  manifest.url = std::move(*url);

  // Below 2^53, the largest whole number a JSON reader can be trusted to keep exactly.
  auto size = integer_member(object, "size", 1, (std::uint64_t{1} << 53) - 1);
  if (!size) return Fail(size.error());
  manifest.size = *size;

  auto sha256 = string_member(object, "sha256");
  if (!sha256) return Fail(sha256.error());
  // Uppercase digits are refused, which leaves each digest a single accepted spelling.
  if (sha256->size() != 64 || !is_lower_hex(*sha256))
    return Fail("\"sha256\" is not 64 lowercase hexadecimal digits");
  manifest.sha256 = std::move(*sha256);

  auto minimum = parsed_member<DottedVersion>(object, "minimum_version", parse_dotted_version);
  if (!minimum) return Fail(minimum.error());
  manifest.minimum_version = std::move(*minimum);

  auto released = parsed_member<std::chrono::sys_seconds>(object, "released", parse_utc_time);
  if (!released) return Fail(released.error());
  manifest.released = *released;
  auto expires = parsed_member<std::chrono::sys_seconds>(object, "expires", parse_utc_time);
  if (!expires) return Fail(expires.error());
  manifest.expires = *expires;
  // Equal times are refused as well, since such a manifest would never have been valid.
  if (manifest.expires <= manifest.released) return Fail("\"expires\" is not later than \"released\"");

  // Zero is accepted: it publishes a manifest that no bucket falls within.
  auto rollout = integer_member(object, "rollout", 0, 100);
  if (!rollout) return Fail(rollout.error());
  manifest.rollout = static_cast<int>(*rollout);
  return manifest;
}

}  // namespace tesk::platform
