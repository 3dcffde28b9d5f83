/*
 * Covers parse_json and to_json from both ends: text to JsonValue, refusals with their messages,
 * and a value written out and read back to an equal one. A refusal is checked by a part of its
 * message, in some rows with the offset, so rewording the parser's errors breaks these rows.
 */
#include "tesk/platform/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesk::platform {
namespace {

TEST(Json, ReadsWhatPagesSend) {
  auto v = parse_json(
      R"( {"command":"app:name","args":{"x":-1.5e2,"ok":true,"none":null,"list":[1,"\u00e9\ud83d\ude00"]}} )");
  ASSERT_TRUE(v) << v.error().message;
  const JsonValue* args = v->find("args");
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->find("x")->number, -150);
  EXPECT_TRUE(args->find("ok")->boolean);
  EXPECT_TRUE(args->find("none")->is(JsonValue::Kind::null));
  EXPECT_EQ(args->find("list")->array[1].string, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v->find("command")->string, "app:name");
}

TEST(Json, RefusesMalformedText) {
  const std::string deep_ok = std::string(32, '[') + std::string(32, ']');
  const std::string too_deep = std::string(33, '[') + std::string(33, ']');
  ASSERT_TRUE(parse_json(deep_ok));
  // The 31 brackets plus the one in "[1]" make 32 levels, the deepest allowed. The number inside
  // is no level of its own.
  ASSERT_TRUE(parse_json(std::string(31, '[') + "[1]" + std::string(31, ']')));
  struct Case {
    std::string text;
    const char* error;  // a part of the message
  };
  // Offsets count bytes from zero. In the repeated name row the second "a" opens at byte 7, and in
  // the first UTF-8 row the quote and "https" fill bytes 0 to 5, so the stray byte is at 6. "01"
  // fails as trailing data because the number ends after its leading zero.
  const Case cases[] = {
      {"", "unexpected end"},
      {"{", "expected a member name"},
      {"{\"a\":1,}", "expected a member name"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}'"},
      {"{\"a\":1,\"a\":2}", "repeated member name at offset 7"},
      {"[1,]", "unexpected character"},
      {"[1 2]", "expected ',' or ']'"},
      {"01", "trailing data"},
      {"+1", "unexpected character"},
      {"1.", "bad number"},
      {".5", "unexpected character"},
      {"1e", "bad number"},
      {"1e400", "number out of range"},
      {"-", "unexpected character"},
      {"NaN", "unexpected character"},
      {"tru", "bad literal"},
      {"\"abc", "unterminated string"},
      {"\"a\nb\"", "control character in string"},
      {"\"\\x\"", "bad escape"},
      {"\"\\u12zz\"", "bad \\u escape"},
      {"{} {}", "trailing data"},
      {too_deep, "nesting deeper than 32 levels"},
      // Strings are UTF-8, as JSON text is: stray, overlong, surrogate and cut-off sequences.
      {"\"https\xBF\xD0\xD0\x88www\"", "invalid UTF-8 in string at offset 6"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string"},
      {"\"\xE0\x80\xAF\"", "invalid UTF-8 in string"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string"},
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string"},
      {"\"\xF0\x9F\x98\"", "invalid UTF-8 in string"},
      {"{\"\xFF\":1}", "invalid UTF-8 in string"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().message.find(c.error), std::string::npos) << c.text << ": " << v.error().message;
  }
}

TEST(Json, KeepsUtf8AndFindsRepeatsAmongManyMembers) {
  // Characters at the edges of what is valid: U+D7FF is the last before the surrogates, U+10000
  // the first that needs four bytes, and U+10FFFF the last of all.
  auto text = parse_json("[\"\xC2\xA9 \xE2\x82\xAC \xED\x9F\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"]");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text->array[0].string, "\xC2\xA9 \xE2\x82\xAC \xED\x9F\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF");

  // A page's call may carry a large object: the repeat check must not compare every pair.
  std::string many = "{";
  for (int i = 0; i < 50000; ++i) many += "\"m" + std::to_string(i) + "\":0,";
  auto read = parse_json(many + "\"last\":1}");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->object.size(), 50001u);
  // Repeats the last name the loop wrote, so the check has to remember all the members before it.
  auto repeated = parse_json(many + "\"m49999\":1}");
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().message.find("repeated member name"), std::string::npos);
}

TEST(Json, WritesCompactTextThatReadsBack) {
  // The expected text lists the members in the order given here, so record must not sort them. A
  // default JsonValue is written as null.
  const JsonValue value = JsonValue::record({
      {"name", JsonValue::of("Tesk \"desktop\"\n\x01")},
      {"size", JsonValue::record({{"width", JsonValue::of(1440)}, {"height", JsonValue::of(900)}})},
      {"scale", JsonValue::of(1.25)},
      {"flags", JsonValue::list({JsonValue::of(true), JsonValue{}})},
  });
  const std::string text = to_json(value);
  EXPECT_EQ(
      text,
      R"({"name":"Tesk \"desktop\"\n\u0001","size":{"width":1440,"height":900},"scale":1.25,"flags":[true,null]})");
  auto back = parse_json(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace tesk::platform
