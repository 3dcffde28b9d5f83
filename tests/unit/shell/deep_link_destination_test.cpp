#include "integration/deep_link_destination.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.hpp"

namespace tesk {
namespace {

struct DestinationCase {
  std::string link;
  std::optional<std::string> destination;  // none: no destination
};

void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.link; }

const std::string B512(512, 'b');
const std::string B513(513, 'b');

const DestinationCase DESTINATION_CASES[] = {
    // Forms, case of scheme and host, and what else may surround the host.
    {"tesk://open?path=/watchlist", "https://www.tesk.app/watchlist"},
    {"TESK://OPEN?path=/watchlist", "https://www.tesk.app/watchlist"},
    {"Tesk://Auth-Callback?code=abc", "https://www.tesk.app/auth/callback?code=abc"},
    {"tesk://open:8080?path=/news", "https://www.tesk.app/news"},
    {"tesk://user:secret@open?path=/news", "https://www.tesk.app/news"},
    {"tesk://open/some/path?path=/news", "https://www.tesk.app/news"},
    {"tesk://open/?path=/news", "https://www.tesk.app/news"},
    {"tesk://open?path=/news#fragment", "https://www.tesk.app/news"},
    // Not a link of ours, or no usable host.
    {"", std::nullopt},
    {"not a url", std::nullopt},
    {"https://open/?path=/watchlist", std::nullopt},
    {"teskx://open?path=/watchlist", std::nullopt},
    {"tesk:open?path=/watchlist", std::nullopt},
    {"tesk:///?path=/watchlist", std::nullopt},
    {"tesk://?path=/watchlist", std::nullopt},
    {"tesk://other?path=/watchlist", std::nullopt},
    {"tesk://opened?path=/watchlist", std::nullopt},
    {"tesk://%6Fpen?path=/watchlist", std::nullopt},
    {"tesk://\u00F6pen?path=/watchlist", std::nullopt},
    {"tesk://\u212Aopen?path=/watchlist", std::nullopt},
    // The open form's "path".
    {"tesk://open", std::nullopt},
    {"tesk://open?", std::nullopt},
    {"tesk://open?path=", std::nullopt},
    {"tesk://open?path", std::nullopt},
    {"tesk://open?path=watchlist", std::nullopt},
    {"tesk://open?Path=/watchlist", std::nullopt},
    {"tesk://open?page=/watchlist", std::nullopt},
    {"tesk://open?path=watchlist&path=/news", std::nullopt},
    {"tesk://open?path=/watchlist&path=/news", "https://www.tesk.app/watchlist"},
    {"tesk://open?x=1&&path=/news", "https://www.tesk.app/news"},
    {"tesk://open?%70ath=/news", "https://www.tesk.app/news"},
    {"tesk://open?path=/a+b", "https://www.tesk.app/a%20b"},
    {"tesk://open?path=/a%2Bb", "https://www.tesk.app/a+b"},
    {"tesk://open?path=/a b", "https://www.tesk.app/a%20b"},
    {"tesk://open?path=/news%3Fid%3D7%23top", "https://www.tesk.app/news?id=7#top"},
    {"tesk://open?path=/news#id=7", "https://www.tesk.app/news"},
    {"tesk://open?path=/a/../b", "https://www.tesk.app/b"},
    {"tesk://open?path=/%2E%2E/x", "https://www.tesk.app/x"},
    {"tesk://open?path=/caf%C3%A9", "https://www.tesk.app/caf%C3%A9"},
    {"tesk://open?path=/%FF", "https://www.tesk.app/%EF%BF%BD"},
    {"tesk://open?path=//evil.example/x", "https://evil.example/x"},
    {"tesk://open?path=/\\evil.example/x", "https://evil.example/x"},
    {"tesk://open?path=//tesk.app/watchlist", "https://tesk.app/watchlist"},
    {"tesk://open?path=//[::1", std::nullopt},
    {"tesk://open?path=//a%00b/", std::nullopt},
    // The callback form.
    {"tesk://auth-callback", std::nullopt},
    {"tesk://auth-callback?", std::nullopt},
    {"tesk://auth-callback?state=x&redirect=/y", std::nullopt},
    {"tesk://auth-callback?code=abc&state=x", "https://www.tesk.app/auth/callback?code=abc"},
    {"tesk://auth-callback?code=" + B512, ("https://www.tesk.app/auth/callback?code=" + B512)},
    {"tesk://auth-callback?code=" + B513 + "&error=e", "https://www.tesk.app/auth/callback?error=e"},
    {"tesk://auth-callback?code=&error=e", "https://www.tesk.app/auth/callback?error=e"},
    {"tesk://auth-callback?code", std::nullopt},
    {"tesk://auth-callback?code=a%20b", std::nullopt},
    {"tesk://auth-callback?code=a+b", std::nullopt},
    {"tesk://auth-callback?code=a b", std::nullopt},
    {"tesk://auth-callback?code=%C3%A9", std::nullopt},
    {"tesk://auth-callback?code=a/b", std::nullopt},
    {"tesk://auth-callback?code=a%26b", std::nullopt},
    {"tesk://auth-callback?error_code=E-1.2_3~x", "https://www.tesk.app/auth/callback?error_code=E-1.2_3%7Ex"},
    {"tesk://auth-callback?error_description=Access+denied%2C+try+again",
     "https://www.tesk.app/auth/callback?error_description=Access+denied%2C+try+again"},
    {"tesk://auth-callback?error_description=a*b/c~d",
     "https://www.tesk.app/auth/callback?error_description=a*b%2Fc%7Ed"},
    {"tesk://auth-callback?error_description=a%0Ab", std::nullopt},
    {"tesk://auth-callback?error_description=a%09b", std::nullopt},
    {"tesk://auth-callback?error_description=caf%C3%A9", std::nullopt},
    {"tesk://auth-callback?error_description=" + std::string(512, '+'),
     ("https://www.tesk.app/auth/callback?error_description=" + std::string(512, '+'))},
    {"tesk://auth-callback?Code=x&ERROR=y", std::nullopt},
    {"tesk://auth-callback?%63ode=x", "https://www.tesk.app/auth/callback?code=x"},
    {"tesk://auth-callback?error=a&code=b&code=c", "https://www.tesk.app/auth/callback?error=a&code=b&code=c"},
    {"tesk://auth-callback?code=x#code=y", "https://www.tesk.app/auth/callback?code=x"},
    {"tesk://auth-callback?path=/watchlist", std::nullopt},
    {"tesk://open?code=x", std::nullopt},
};

class DeepLinkDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(DeepLinkDestination, Table) {
  const DestinationCase& c = GetParam();
  const auto destination = deep_link_destination(c.link, testing::parse("https://www.tesk.app"));
  if (!c.destination) {
    EXPECT_FALSE(destination) << destination->href();
  } else {
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->href(), *c.destination);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, DeepLinkDestination, ::testing::ValuesIn(DESTINATION_CASES));

TEST(DeepLinkDestinationOrigin, FollowsTheGivenOrigin) {
  const auto origin = testing::parse("http://127.0.0.1:47801");
  EXPECT_EQ(deep_link_destination("tesk://open?path=/news", origin)->href(), "http://127.0.0.1:47801/news");
  EXPECT_EQ(deep_link_destination("tesk://auth-callback?code=1", origin)->href(),
            "http://127.0.0.1:47801/auth/callback?code=1");
}

}  // namespace
}  // namespace tesk
