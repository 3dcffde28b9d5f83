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
  ASSERT_TRUE(parse_json(std::string(31, '[') + "[1]" + std::string(31, ']')));
  struct Case {
    std::string text;
    const char* error;  // a part of the message
  };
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
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().message.find(c.error), std::string::npos) << c.text << ": " << v.error().message;
  }
}

TEST(Json, WritesCompactTextThatReadsBack) {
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
