// The C++ API beyond what the web-platform data checks: null versus empty components,
// raw bytes that are not UTF-8, the percent-encode sets, strict domain-to-ASCII, value
// semantics and concurrent use of the shared IDNA object.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "tesk/url/url.hpp"

namespace {

using tesk::url::EncodeSet;
using tesk::url::Url;
using namespace std::string_literals;
using std::nullopt;

struct ComponentCase {
  std::string input;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
  bool opaque_path;
};

TEST(UrlComponents, DistinguishNullFromEmpty) {
  const std::vector<ComponentCase> cases = {
      {"https://www.tesk.app/watchlist?tab=2#top", "www.tesk.app", nullopt, "/watchlist", "tab=2",
       "top", false},
      {"https://h/", "h", nullopt, "/", nullopt, nullopt, false},
      {"https://h/?", "h", nullopt, "/", "", nullopt, false},
      {"https://h/#", "h", nullopt, "/", nullopt, "", false},
      {"https://h:443/", "h", nullopt, "/", nullopt, nullopt, false},
      {"https://h:8443", "h", 8443, "/", nullopt, nullopt, false},
      {"ws://h:0/", "h", 0, "/", nullopt, nullopt, false},
      {"http://[::1]:8080/x", "[::1]", 8080, "/x", nullopt, nullopt, false},
      {"http://0x7f.1/", "127.0.0.1", nullopt, "/", nullopt, nullopt, false},
      {"mailto:someone@example.com?subject=hi", nullopt, nullopt, "someone@example.com",
       "subject=hi", nullopt, true},
      {"tel:+1-555-0100", nullopt, nullopt, "+1-555-0100", nullopt, nullopt, true},
      {"sc:", nullopt, nullopt, "", nullopt, nullopt, true},
      {"sc:/p", nullopt, nullopt, "/p", nullopt, nullopt, false},
      {"sc:///p", "", nullopt, "/p", nullopt, nullopt, false},
      {"sc://h", "h", nullopt, "", nullopt, nullopt, false},
      {"sc:/.//p", nullopt, nullopt, "//p", nullopt, nullopt, false},
      {"file:///home/u/f.txt", "", nullopt, "/home/u/f.txt", nullopt, nullopt, false},
      {"file://localhost/x", "", nullopt, "/x", nullopt, nullopt, false},
      {"file://C|/x", "", nullopt, "/C:/x", nullopt, nullopt, false},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  }
}

TEST(UrlComponents, CredentialsAndHrefWithoutFragment) {
  const auto url = Url::parse("https://us%20er:p@ss:w@www.tesk.app:8443/a?b#c");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://us%20er:p%40ss%3Aw@www.tesk.app:8443/a?b#c");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss%3Aw");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->host_with_port(), "www.tesk.app:8443");
  EXPECT_EQ(url->origin(), "https://www.tesk.app:8443");
  EXPECT_EQ(url->href_without_fragment(), "https://us%20er:p%40ss%3Aw@www.tesk.app:8443/a?b");

  const auto password_only = Url::parse("https://:secret@h/");
  ASSERT_TRUE(password_only.has_value());
  EXPECT_EQ(password_only->username(), "");
  EXPECT_EQ(password_only->password(), "secret");
  EXPECT_TRUE(password_only->has_credentials());
  EXPECT_FALSE(Url::parse("https://h/")->has_credentials());
}

// Bytes that are not UTF-8 count as U+FFFD, one per maximal ill-formed subsequence.
TEST(UrlBytes, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string fffd = "%EF%BF%BD";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://h/\xC3\xA9", "https://h/%C3%A9"},
      {"https://h/\xFF", "https://h/" + fffd},
      {"https://h/\xC0\xAF", "https://h/" + fffd + fffd},                        // overlong
      {"https://h/\xED\xA0\x80", "https://h/" + fffd + fffd + fffd},             // surrogate
      {"https://h/\xF4\x90\x80\x80", "https://h/" + fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"https://h/\xE2\x82/x", "https://h/" + fffd + "/x"},  // truncated before a '/'
      {"https://h/?\xE2\x82", "https://h/?" + fffd},
      {"https://h/#\xF0\x9F\x98", "https://h/#" + fffd},
      {"sc:\xFF?\xFF#\xFF", "sc:" + fffd + "?" + fffd + "#" + fffd},
      {"sc://\xFF/", "sc://" + fffd + "/"},
      {"https://u\xFF@h/", "https://u" + fffd + "@h/"},
      {"https://\xFF/", nullopt},  // U+FFFD is not allowed in a domain
      {"https://%FF/", nullopt},
      {"https://h\xC3\xA9.example/", "https://xn--h-bga.example/"},
      {"https://h/a\0b"s, "https://h/a%00b"},
      {"https://h\0/"s, nullopt},
      {"\xFF", nullopt},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = Url::parse(input);
    if (!expected) {
      EXPECT_FALSE(url.has_value()) << "<" << input << "> gave <" << url->href() << ">";
      continue;
    }
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), *expected);
  }
}

TEST(UrlValue, CopiesAndMovesKeepTheirComponents) {
  auto first = Url::parse("https://a.example:8080/p?q#f");
  ASSERT_TRUE(first.has_value());
  const Url copy = *first;
  Url moved = std::move(*first);
  *first = *Url::parse("sc:x");
  for (const Url* url : std::vector<const Url*>{&copy, &moved}) {
    EXPECT_EQ(url->href(), "https://a.example:8080/p?q#f");
    EXPECT_EQ(url->host(), "a.example");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/p");
    EXPECT_EQ(url->query(), "q");
    EXPECT_EQ(url->fragment(), "f");
  }
  EXPECT_EQ(first->href(), "sc:x");
  EXPECT_EQ(copy, moved);
}

TEST(UrlBase, ResolvesReferencesAgainstTheServicePage) {
  const auto base = Url::parse("https://www.tesk.app/watchlist/item?id=1#top");
  ASSERT_TRUE(base.has_value());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "https://www.tesk.app/watchlist/item?id=1"},
      {"#reviews", "https://www.tesk.app/watchlist/item?id=1#reviews"},
      {"?page=2", "https://www.tesk.app/watchlist/item?page=2"},
      {"other", "https://www.tesk.app/watchlist/other"},
      {"../settings", "https://www.tesk.app/settings"},
      {"/./a/../b/%2e%2E/c", "https://www.tesk.app/c"},
      {"\\\\cdn.tesk.app\\a.js", "https://cdn.tesk.app/a.js"},
      {"//cdn.tesk.app/a.js", "https://cdn.tesk.app/a.js"},
      {"http:other", "http://other/"},
      {"https:other", "https://www.tesk.app/watchlist/other"},
      {"mailto:help@tesk.app", "mailto:help@tesk.app"},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = Url::parse(input, *base);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), expected) << input;
  }
  const auto opaque = Url::parse("mailto:x");
  EXPECT_EQ(Url::parse("#f", *opaque)->href(), "mailto:x#f");
  EXPECT_FALSE(Url::parse("y", *opaque).has_value());
  EXPECT_FALSE(Url::parse("y", nullptr).has_value());
}

TEST(PercentEncode, EachSetEncodesWhatTheUrlStandardLists) {
  const std::string printable = R"( !"#$%&'()*+,-./09:;<=>?@AZ[\]^_`az{|}~)";
  const std::vector<std::pair<EncodeSet, std::string>> cases = {
      {EncodeSet::c0_control, printable},
      {EncodeSet::fragment, R"(%20!%22#$%&'()*+,-./09:;%3C=%3E?@AZ[\]^_%60az{|}~)"},
      {EncodeSet::query, R"(%20!%22%23$%&'()*+,-./09:;%3C=%3E?@AZ[\]^_`az{|}~)"},
      {EncodeSet::special_query, R"(%20!%22%23$%&%27()*+,-./09:;%3C=%3E?@AZ[\]^_`az{|}~)"},
      {EncodeSet::path, R"(%20!%22%23$%&'()*+,-./09:;%3C=%3E%3F@AZ[\]%5E_%60az%7B|%7D~)"},
      {EncodeSet::userinfo,
       R"(%20!%22%23$%&'()*+,-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~)"},
      {EncodeSet::component,
       R"(%20!%22%23%24%25%26'()*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~)"},
      {EncodeSet::form_urlencoded,
       R"(%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D%7E)"},
  };
  for (const auto& [set, expected] : cases) {
    EXPECT_EQ(tesk::url::percent_encode_utf8(printable, set), expected) << static_cast<int>(set);
    // Controls, DEL and non-ASCII are encoded by every set.
    EXPECT_EQ(tesk::url::percent_encode_utf8("\x01\x1F\x7F\xC3\xA9", set), "%01%1F%7F%C3%A9");
  }
  EXPECT_EQ(tesk::url::percent_encode_utf8("a b+", EncodeSet::form_urlencoded, true), "a+b%2B");
  EXPECT_EQ(tesk::url::percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
}

TEST(DomainToAscii, StrictModeAddsStd3AndDnsLengthRules) {
  struct Case {
    std::string input;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  };
  const std::string long_label(64, 'a');
  const std::vector<Case> cases = {
      {"B\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"WWW.Tesk.App", "www.tesk.app", "www.tesk.app"},
      {"a_b.example", "a_b.example", nullopt},
      {"a..b", "a..b", nullopt},
      {long_label + ".example", long_label + ".example", nullopt},
      {"-x-.example", "-x-.example", "-x-.example"},  // hyphens are never checked
      {"\xC2\xAD", nullopt, nullopt},                 // only an ignored code point
      {"a.\xC2\xAD", "a.", "a."},                      // what is left is the root label
      {"a%b", nullopt, nullopt},
      {"\xE2\x80\x8D.example", nullopt, nullopt},  // ZWJ out of context
  };
  for (const Case& c : cases) {
    const auto lenient = tesk::url::domain_to_ascii(c.input);
    const auto strict = tesk::url::domain_to_ascii(c.input, /*be_strict=*/true);
    EXPECT_EQ(lenient ? std::optional(*lenient) : nullopt, c.lenient) << c.input;
    EXPECT_EQ(strict ? std::optional(*strict) : nullopt, c.strict) << c.input;
  }
}

TEST(HostParser, SerializesEachKindOfHost) {
  const std::vector<std::tuple<std::string, bool, std::optional<std::string>>> cases = {
      {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
      {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},       // the longer run of zeros
      {"[1:0:0:2:3:0:0:4]", false, "[1::2:3:0:0:4]"},     // the first of equal runs
      {"[1:2:3:4:5:6:7:0]", false, "[1:2:3:4:5:6:7:0]"},  // one zero is not compressed
      {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
      {"[::1", false, nullopt},
      {"0300.0xa8.1", false, "192.168.0.1"},
      {"4294967295", false, "255.255.255.255"},
      {"4294967296", false, nullopt},
      {"1.2.3.4.5", false, nullopt},
      {"example.1a", false, "example.1a"},  // does not end in a number
      {"example.0x", false, nullopt},       // ends in a number, not an IPv4 address
      {"ex%41mple", false, "example"},
      {"ex%41mple", true, "ex%41mple"},
      {"a<b", true, nullopt},
      {"\xC3\xA9", true, "%C3%A9"},
  };
  for (const auto& [input, opaque, expected] : cases) {
    const auto host = tesk::url::parse_host(input, opaque);
    EXPECT_EQ(host ? std::optional(*host) : nullopt, expected)
        << input << (opaque ? " (opaque)" : "");
  }
}

// The UTS #46 object is created once and shared; parsing IDN hosts from several threads
// gives the same results as from one.
TEST(UrlThreads, ConcurrentIdnParsingAgrees) {
  const std::vector<std::string> inputs = {
      "https://b\xC3\xBC"
      "cher.example/",
      "https://\xE2\x99\xA5.net/", "https://fa\xC3\x9F.de/",
      "https://\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.com/"};
  std::vector<std::string> expected;
  for (const auto& input : inputs) expected.emplace_back(Url::parse(input)->href());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          const auto url = Url::parse(inputs[i]);
          if (!url || url->href() != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
