// application/x-www-form-urlencoded parsing and serializing edge cases.

#include "tesk/url/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using tesk::url::NameValue;
using Pairs = std::vector<NameValue>;
using namespace std::string_literals;

// A std::string, so that the rows below can join it to other text with +.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct ParseCase {
  std::string input;
  Pairs expected;
};

// Empty pieces between ampersands are dropped, but a lone "=" is a pair of two empty strings. Only
// the first "=" splits, so "a==b" gives "a" and "=b". Repeated names are kept in order.
TEST(FormUrlencoded, ParsesEdgeCases) {
  // A plus becomes a space before escapes are decoded, so "%2B" stays a plus. A broken escape such
  // as "%zz" is kept as written. Decoded bytes are then read as UTF-8: a cut-off sequence gives
  // one U+FFFD, an encoded surrogate three.
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"&&&", {}},
      {"a=b&&c", {{"a", "b"}, {"c", ""}}},
      {"x", {{"x", ""}}},
      {"=", {{"", ""}}},
      {"=x", {{"", "x"}}},
      {"a==b", {{"a", "=b"}}},
      {"a&b=1&a", {{"a", ""}, {"b", "1"}, {"a", ""}}},
      {"+", {{" ", ""}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%2B=%20", {{"+", " "}}},
      {"%41%62=%3d", {{"Ab", "="}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"%=%%", {{"%", "%%"}}},
      {"a=%00", {{"a", "\0"s}}},
      {"a=%C3%A9", {{"a", "\xC3\xA9"}}},
      {"a=\xC3\xA9", {{"a", "\xC3\xA9"}}},
      {"a=%FF", {{"a", kReplacement}}},
      {"a=%C3", {{"a", kReplacement}}},
      {"\xFF=\xE2\x82", {{kReplacement, kReplacement}}},
      {"a=%E2%82%AC%E2", {{"a", "\xE2\x82\xAC" + kReplacement}}},
      {"a=%ED%A0%80", {{"a", kReplacement + kReplacement + kReplacement}}},  // no surrogates
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(tesk::url::parse_form_urlencoded(c.input), c.expected) << "input: " << c.input;
  }
}

struct SerializeCase {
  Pairs pairs;
  std::string expected;
};

TEST(FormUrlencoded, SerializesEdgeCases) {
  // Letters, digits and * - . _ stay as they are, a space becomes a plus, and other bytes become
  // upper-case escapes; even "~" turns into "%7E".
  const std::vector<SerializeCase> cases = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a", "b"}, {"c", "d"}}, "a=b&c=d"},
      {{{"AZaz09", "*-._"}}, "AZaz09=*-._"},
      {{{" ", "a b"}}, "+=a+b"},
      {{{"~", "!'()"}}, "%7E=%21%27%28%29"},
      {{{"a+b", "c&d=e"}}, "a%2Bb=c%26d%3De"},
      {{{"/?#[]@", "%"}}, "%2F%3F%23%5B%5D%40=%25"},
      {{{"\t\n", "\x7F"}}, "%09%0A=%7F"},
      {{{"\xC3\xA9", "\xE2\x82\xAC"}}, "%C3%A9=%E2%82%AC"},
      {{{"\xFF", "a\xC3"}}, "%EF%BF%BD=a%EF%BF%BD"},  // ill-formed UTF-8 counts as U+FFFD
  };
  for (const SerializeCase& c : cases) {
    EXPECT_EQ(tesk::url::serialize_form_urlencoded(c.pairs), c.expected) << "want " << c.expected;
  }
}

TEST(FormUrlencoded, SerializedPairsParseBackUnchanged) {
  // Each text here is well-formed UTF-8. A stray \xFF would not survive the trip, because it is
  // written as U+FFFD.
  const std::vector<Pairs> lists = {
      {{"q", "tesk desktop"}, {"page", "2"}},
      {{"", ""}, {"=", "&"}, {"+", "%"}},
      {{"name", "Zo\xC3\xAB & \xE2\x82\xAC\xF0\x9F\x98\x80"}},
      {{"a", "b"}, {"a", "c"}},
  };
  for (const Pairs& pairs : lists) {
    EXPECT_EQ(tesk::url::parse_form_urlencoded(tesk::url::serialize_form_urlencoded(pairs)), pairs);
  }
}

}  // namespace
