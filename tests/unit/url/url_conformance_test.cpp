// The web-platform-tests URL data (urltestdata.json, toascii.json, percent-encoding.json),
// read at run time from the shared conformance folder. Every case runs; none is skipped.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/json.hpp"
#include "tesk/url/url.hpp"

namespace {

using tesk::platform::JsonValue;
using tesk::url::Url;

const JsonValue& load(const char* file) {
  static std::map<std::string, JsonValue> cache;
  auto found = cache.find(file);
  if (found == cache.end()) {
    const std::string path = std::string(TESK_URL_CONFORMANCE_DIR) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = in ? tesk::platform::parse_json(text.str()) : tesk::platform::fail("cannot be read");
    if (!parsed) {
      ADD_FAILURE() << path << ": " << parsed.error().message;
      parsed = JsonValue{};
    }
    found = cache.emplace(file, std::move(*parsed)).first;
  }
  return found->second;
}

// The test cases of a file: its objects (strings are comments).
std::vector<const JsonValue*> cases_of(const char* file) {
  std::vector<const JsonValue*> cases;
  for (const JsonValue& entry : load(file).array) {
    if (entry.is(JsonValue::Kind::object)) cases.push_back(&entry);
  }
  EXPECT_FALSE(cases.empty()) << "no cases in " << file;
  return cases;
}

std::optional<std::string> string_member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || !value->is(JsonValue::Kind::string)) return std::nullopt;
  return value->string;
}

// Control characters and non-ASCII bytes as \xHH, so that failures are readable.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string describe(const JsonValue& test) {
  std::string label = "<" + printable(test.find("input")->string) + ">";
  const auto base = string_member(test, "base");
  label += base ? " against <" + printable(*base) + ">" : " without base";
  return label;
}

// Counts cases and reports the tally, so the log shows how much of the suite ran.
class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  ~Tally() {
    std::printf("[ conformance ] %s: %zu cases run, %zu passed, 0 skipped\n", name_.c_str(), run_,
                passed_);
  }
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;
  void record(bool passed) {
    ++run_;
    passed_ += passed ? 1 : 0;
  }

 private:
  std::string name_;
  std::size_t run_ = 0;
  std::size_t passed_ = 0;
};

std::expected<Url, tesk::url::ParseError> parse_case(const JsonValue& test) {
  const std::string& input = test.find("input")->string;
  const auto base_text = string_member(test, "base");
  if (!base_text) return Url::parse(input);
  const auto base = Url::parse(*base_text);
  if (!base) {
    ADD_FAILURE() << "base does not parse: " << describe(test);
    return base;
  }
  return Url::parse(input, *base);
}

// Compares the getters named by the JSON keys; returns the mismatches, empty when all agree.
std::string mismatches(const Url& url, const JsonValue& expected) {
  std::string report;
  const auto check = [&](std::string_view key, std::string_view actual) {
    const auto want = string_member(expected, key);
    if (want && *want != actual) {
      report += "\n  " + std::string(key) + ": got <" + printable(actual) + ">, want <" +
                printable(*want) + ">";
    }
  };
  check("href", url.href());
  check("protocol", url.protocol());
  check("username", url.username());
  check("password", url.password());
  check("host", url.host_with_port());
  check("hostname", url.hostname());
  check("port", url.port_string());
  check("pathname", url.pathname());
  check("search", url.search());
  check("hash", url.hash());
  check("origin", url.origin());  // absent for a few cases, such as blob:file:
  if (expected.find("searchParams") != nullptr) {
    const auto pairs = tesk::url::parse_form_urlencoded(url.query().value_or(""));
    check("searchParams", tesk::url::serialize_form_urlencoded(pairs));
  }
  return report;
}

TEST(UrlTestData, ParsesEveryValidInputToTheExpectedComponents) {
  Tally tally("urltestdata.json valid inputs");
  for (const JsonValue* test : cases_of("urltestdata.json")) {
    if (test->find("failure") != nullptr) continue;
    const auto url = parse_case(*test);
    std::string report = url ? mismatches(*url, *test) : "\n  failed to parse";
    tally.record(report.empty());
    EXPECT_TRUE(report.empty()) << describe(*test) << report;
  }
}

TEST(UrlTestData, RejectsEveryFailureInput) {
  Tally tally("urltestdata.json failure inputs");
  for (const JsonValue* test : cases_of("urltestdata.json")) {
    if (test->find("failure") == nullptr) continue;
    const auto url = parse_case(*test);
    tally.record(!url.has_value());
    EXPECT_FALSE(url.has_value()) << describe(*test) << " parsed to <" << url->href() << ">";
  }
}

// "relativeTo" marks inputs that fail only for lack of a base: with a base of that kind
// ("any-base" includes opaque-path bases) they parse.
TEST(UrlTestData, RelativeOnlyFailuresParseAgainstABase) {
  Tally tally("urltestdata.json relativeTo bases");
  for (const JsonValue* test : cases_of("urltestdata.json")) {
    const auto kind = string_member(*test, "relativeTo");
    if (!kind) continue;
    const std::string& input = test->find("input")->string;
    const bool https = input.starts_with("https:");
    std::vector<std::string> bases = {https ? "https://example.org/dir/"
                                            : "http://example.org/dir/"};
    if (*kind == "any-base") bases.emplace_back("sc:opaque");
    for (const std::string& base_text : bases) {
      const auto base = Url::parse(base_text);
      ASSERT_TRUE(base.has_value());
      const bool parsed = Url::parse(input, *base).has_value();
      tally.record(parsed);
      EXPECT_TRUE(parsed) << "<" << printable(input) << "> against <" << base_text << ">";
    }
  }
}

// The serialization of every parsed URL parses back to itself.
TEST(UrlTestData, SerializationsReparseToThemselves) {
  Tally tally("urltestdata.json reparse of href");
  for (const JsonValue* test : cases_of("urltestdata.json")) {
    const auto url = parse_case(*test);
    if (!url) continue;
    const auto again = Url::parse(url->href());
    const bool same = again && again->href() == url->href() && again->path() == url->path() &&
                      again->host() == url->host() && again->query() == url->query() &&
                      again->fragment() == url->fragment();
    tally.record(same);
    EXPECT_TRUE(same) << describe(*test) << " -> <" << printable(url->href()) << ">";
  }
}

// Url::parse takes a shortcut for simple absolute URLs; each input it takes must come out
// exactly as the state machine alone writes it.
TEST(UrlTestData, ShortcutAgreesWithTheStateMachine) {
  Tally tally("urltestdata.json inputs the shortcut takes");
  for (const JsonValue* test : cases_of("urltestdata.json")) {
    const std::string& input = test->find("input")->string;
    Url shortcut;
    if (!tesk::url::detail::parse_simple_absolute(input, shortcut)) continue;
    // The shortcut ignores the base: an input it takes is absolute.
    const auto base_text = string_member(*test, "base");
    const auto base = Url::parse(base_text.value_or(""));
    const auto full = tesk::url::detail::parse_with_state_machine(input, base ? &*base : nullptr);
    const bool same = full && full->href() == shortcut.href() &&
                      full->host() == shortcut.host() && full->port() == shortcut.port() &&
                      full->path() == shortcut.path() && full->query() == shortcut.query() &&
                      full->fragment() == shortcut.fragment() &&
                      full->username() == shortcut.username() &&
                      full->scheme() == shortcut.scheme();
    tally.record(same);
    EXPECT_TRUE(same) << describe(*test) << " -> <" << printable(shortcut.href()) << ">";
  }
}

TEST(ToAscii, HostParserGivesTheExpectedHostname) {
  Tally tally("toascii.json via the URL parser");
  for (const JsonValue* test : cases_of("toascii.json")) {
    const std::string& input = test->find("input")->string;
    const auto output = string_member(*test, "output");
    const auto url = Url::parse("https://" + input + "/x");
    bool passed = false;
    if (!output) {
      passed = !url.has_value();
      EXPECT_FALSE(url.has_value()) << "<" << input << "> parsed to <" << url->href() << ">";
    } else if (!url) {
      ADD_FAILURE() << "<" << input << "> failed to parse";
    } else {
      passed = url->hostname() == *output && url->host_with_port() == *output &&
               url->pathname() == "/x" && url->href() == "https://" + *output + "/x";
      EXPECT_TRUE(passed) << "<" << input << "> gave <" << url->href() << ">, want host <"
                          << *output << ">";
    }
    tally.record(passed);
  }
}

TEST(ToAscii, DomainToAsciiGivesTheExpectedResult) {
  Tally tally("toascii.json via domain_to_ascii");
  for (const JsonValue* test : cases_of("toascii.json")) {
    const std::string& input = test->find("input")->string;
    const auto output = string_member(*test, "output");
    const auto result = tesk::url::domain_to_ascii(input);
    const bool passed = output ? result.has_value() && *result == *output : !result.has_value();
    tally.record(passed);
    EXPECT_TRUE(passed) << "<" << input << "> gave "
                        << (result ? "<" + *result + ">" : std::string("failure")) << ", want "
                        << (output ? "<" + *output + ">" : std::string("failure"));
  }
}

// The data's utf-8 column: what a URL's query and fragment hold for the input.
TEST(PercentEncoding, QueryAndFragmentHoldTheUtf8Encoding) {
  Tally tally("percent-encoding.json utf-8");
  for (const JsonValue* test : cases_of("percent-encoding.json")) {
    const std::string& input = test->find("input")->string;
    const auto expected = string_member(*test->find("output"), "utf-8");
    ASSERT_TRUE(expected.has_value());
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << printable(input);
    const bool passed =
        url->search() == "?" + *expected && url->hash() == "#" + *expected &&
        tesk::url::percent_encode_utf8(input, tesk::url::EncodeSet::special_query) == *expected &&
        tesk::url::percent_encode_utf8(input, tesk::url::EncodeSet::fragment) == *expected;
    tally.record(passed);
    EXPECT_TRUE(passed) << printable(input) << ": search <" << url->search() << ">, hash <"
                        << url->hash() << ">, want <" << *expected << ">";
  }
}

}  // namespace
