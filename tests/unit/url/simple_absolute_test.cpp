// The shortcut for simple absolute URLs against the state machine: which inputs it takes,
// that what it takes comes out exactly as the state machine would write it (offsets
// included), and that what it refuses still parses through the state machine.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/url/url.hpp"

namespace {

using std::nullopt;
using tesk::url::Url;
using tesk::url::detail::parse_simple_absolute;
using tesk::url::detail::parse_with_state_machine;

struct ShortcutCase {
  std::string_view input;
  bool taken;                            // by the shortcut
  std::optional<std::string_view> href;  // nullopt: not a URL at all
};

// Every component and flag, so that an offset off by one shows.
void expect_same_url(const Url& a, const Url& b) {
  EXPECT_EQ(a.href(), b.href());
  EXPECT_EQ(a.scheme(), b.scheme());
  EXPECT_EQ(a.username(), b.username());
  EXPECT_EQ(a.password(), b.password());
  EXPECT_EQ(a.host(), b.host());
  EXPECT_EQ(a.port(), b.port());
  EXPECT_EQ(a.path(), b.path());
  EXPECT_EQ(a.query(), b.query());
  EXPECT_EQ(a.fragment(), b.fragment());
  EXPECT_EQ(a.has_opaque_path(), b.has_opaque_path());
  EXPECT_EQ(a.is_special(), b.is_special());
  EXPECT_EQ(a.has_credentials(), b.has_credentials());
  EXPECT_EQ(a.origin(), b.origin());
  EXPECT_EQ(a.href_without_fragment(), b.href_without_fragment());
}

TEST(SimpleAbsoluteUrl, TakesTheCommonCaseAndLeavesTheRestToTheStateMachine) {
  const std::vector<ShortcutCase> cases = {
      // Taken: what the state machine changes here is case, default ports and the empty path.
      {"https://www.tesk.app/watchlist?tab=2#top", true,
       "https://www.tesk.app/watchlist?tab=2#top"},
      {"https://www.tesk.app", true, "https://www.tesk.app/"},
      {"https://www.tesk.app?q", true, "https://www.tesk.app/?q"},
      {"https://www.tesk.app#f", true, "https://www.tesk.app/#f"},
      {"https://h/?#", true, "https://h/?#"},
      {"HTTPS://WWW.Tesk.APP/Path/To?Q=A#F", true, "https://www.tesk.app/Path/To?Q=A#F"},
      {"http://example.com:80/x", true, "http://example.com/x"},
      {"https://example.com:443", true, "https://example.com/"},
      {"https://example.com:0443/", true, "https://example.com/"},
      {"https://example.com:08443/", true, "https://example.com:8443/"},
      {"ws://h:0/", true, "ws://h:0/"},
      {"wss://h:65535/s", true, "wss://h:65535/s"},
      {"ftp://files.example:21/pub/", true, "ftp://files.example/pub/"},
      {"https://192.168.1.10:8443/admin", true, "https://192.168.1.10:8443/admin"},
      {"https://0.0.0.0/", true, "https://0.0.0.0/"},
      {"https://h.example./", true, "https://h.example./"},
      {"https://a_b!$&'()*+,;=~.example/", true, "https://a_b!$&'()*+,;=~.example/"},
      {"https://h/a//b/.well-known/.hidden-file/c.d", true,
       "https://h/a//b/.well-known/.hidden-file/c.d"},
      {"https://h/%41%2F%42/%zz-longer", true, "https://h/%41%2F%42/%zz-longer"},
      {"https://h/p?a=1&b=%20&c=/?{}^`|\\", true, "https://h/p?a=1&b=%20&c=/?{}^`|\\"},
      {"https://h/#a#b?c/{}|^'\\", true, "https://h/#a#b?c/{}|^'\\"},
      // IPv6 hosts, written by the host parser's serializer.
      {"https://[::1]/", true, "https://[::1]/"},
      {"http://[2001:DB8:0:0:0:0:0:1]:8080/x", true, "http://[2001:db8::1]:8080/x"},
      {"https://[::]:443", true, "https://[::]/"},
      {"https://[0001:0:0:0:0:0:0:0]?q", true, "https://[1::]/?q"},
      {"https://[1:0:0:2:0:0:0:3]/", true, "https://[1:0:0:2::3]/"},
      {"https://[1:0:0:2:0:0:3:4]/", true, "https://[1::2:0:0:3:4]/"},
      {"https://[1:0:2:3:4:5:6:7]/", true, "https://[1:0:2:3:4:5:6:7]/"},
      {"https://[::ffff:192.0.2.128]#f", true, "https://[::ffff:c000:280]/#f"},
      // Non-ASCII domains, converted by the host parser.
      {"https://b\xC3\xBC"
       "cher.example/",
       true, "https://xn--bcher-kva.example/"},
      {"http://B\xC3\x9C"
       "CHER.Example:8080?q#f",
       true, "http://xn--bcher-kva.example:8080/?q#f"},
      {"https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", true,
       "https://xn--r8jz45g.xn--zckzah/"},
      {"https://\xE2\x80\x8D.example/", false, nullopt},  // ZWJ out of context
      {"https://\xFF.example/", false, nullopt},          // ill-formed UTF-8
      {"https://a\xC2\xAD/", true, "https://a/"},         // an ignored code point
      {"https://\xC2\xAD/", false, nullopt},              // nothing left
      {"https://\xEF\xBC\x91\xEF\xBC\x8E"
       "2.3.4/",
       false, "https://1.2.3.4/"},  // an IPv4 address in full-width digits
      {"https://b\xC3\xBC"
       "cher.1/",
       false, nullopt},
      {"https://b\xC3\xBC"
       "cher.example/\xC3\xA9",
       false, "https://xn--bcher-kva.example/%C3%A9"},
      {"https://b\xC3\xBC"
       "cher%2Eexample/",
       false, "https://xn--bcher-kva.example/"},
      {"https://x.1a/", false, "https://x.1a/"},  // last label starts with a digit
      // Refused, each for one reason; the state machine still gives the right answer.
      {"mailto:support@tesk.app", false, "mailto:support@tesk.app"},
      {"tel:+1-555-0100", false, "tel:+1-555-0100"},
      {"file:///etc/hosts", false, "file:///etc/hosts"},
      {"httpx://h/", false, "httpx://h/"},
      {"https:h/", false, "https://h/"},
      {"https:/h/", false, "https://h/"},
      {"https:///h/", false, "https://h/"},
      {"https:\\\\h\\a", false, "https://h/a"},
      {" https://h/", false, "https://h/"},
      {"https://h/\t", false, "https://h/"},
      {"https://h/a b", false, "https://h/a%20b"},
      {"https://u:p@h/", false, "https://u:p@h/"},
      {"https://@h/", false, "https://h/"},
      {"https://[::1", false, nullopt},
      {"https://[::1]x/", false, nullopt},
      {"https://[::1]\\p", false, "https://[::1]/p"},
      {"https://[::1%5D/", false, nullopt},
      {"https://[1::2::3]/", false, nullopt},
      {"https://[1:2:3:4:5:6:7]/", false, nullopt},
      {"https://[1:2:3:4:5:6:7:8:9]/", false, nullopt},
      {"https://[12345::]/", false, nullopt},
      {"https://[1.2.3.4]/", false, nullopt},
      {"https://[::1.2.3.04]/", false, nullopt},
      {"https://[::1.2.3]/", false, nullopt},
      {"https://[v1.x]/", false, nullopt},
      {"https://h%41/", false, "https://ha/"},
      {"https://192.168.1.010/", false, "https://192.168.1.8/"},
      {"https://0x7f.1/", false, "https://127.0.0.1/"},
      {"https://1.2.3.4./", false, "https://1.2.3.4/"},
      {"https://1.2.3.256/", false, nullopt},
      {"https://h.2/", false, nullopt},
      {"https://h:/", false, "https://h/"},
      {"https://h:65536/", false, nullopt},
      {"https://h:80a/", false, nullopt},
      {"https://h/./a/../b", false, "https://h/b"},
      {"https://h/a/%2e%2E/b", false, "https://h/b"},
      {"https://h/a/..", false, "https://h/"},
      {"https://h/a\\b", false, "https://h/a/b"},
      {"https://h/{x}", false, "https://h/%7Bx%7D"},
      {"https://h/?'\"", false, "https://h/?%27%22"},
      {"https://h/#`", false, "https://h/#%60"},
      {"https://h/\xC3\xA9", false, "https://h/%C3%A9"},
      {"https://h|/", false, nullopt},
      {"https://", false, nullopt},
      {"https:", false, nullopt},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Url shortcut;
    EXPECT_EQ(parse_simple_absolute(c.input, shortcut), c.taken);
    const auto full = parse_with_state_machine(c.input, nullptr);
    const auto parsed = Url::parse(c.input);
    ASSERT_EQ(full.has_value(), c.href.has_value());
    ASSERT_EQ(parsed.has_value(), c.href.has_value());
    if (!c.href) continue;
    EXPECT_EQ(full->href(), *c.href);
    expect_same_url(*parsed, *full);
    if (c.taken) {
      expect_same_url(shortcut, *full);
    } else {
      EXPECT_EQ(shortcut.href(), "") << "a refusal must leave the URL untouched";
    }
  }
}

// An absolute input means the same against any base, so the shortcut ignores the base.
TEST(SimpleAbsoluteUrl, AgreesWithTheStateMachineAgainstABase) {
  const std::vector<std::string_view> bases = {"https://www.tesk.app/a/b?c#d", "http://h/",
                                               "sc:opaque", "file:///C:/x"};
  const std::vector<std::string_view> inputs = {"https://www.tesk.app/x?y#z", "HTTP://H:80",
                                                "ws://h/p", "ftp://1.2.3.4:2121/"};
  for (std::string_view base_text : bases) {
    const auto base = Url::parse(base_text);
    ASSERT_TRUE(base.has_value());
    for (std::string_view input : inputs) {
      SCOPED_TRACE(std::string(input) + " against " + std::string(base_text));
      const auto parsed = Url::parse(input, *base);
      const auto full = parse_with_state_machine(input, &*base);
      ASSERT_TRUE(parsed.has_value());
      ASSERT_TRUE(full.has_value());
      expect_same_url(*parsed, *full);
    }
  }
}

}  // namespace
