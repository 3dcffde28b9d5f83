#include "navigation/page_classification.hpp"

#include <gtest/gtest.h>

namespace tesk {
namespace {

struct ClassificationCase {
  const char* url;
  bool trusted;
  bool in_app;
};

// The product build's service hosts: www.tesk.app and tesk.app.
// Names each case by its URL in test listings.
void PrintTo(const ClassificationCase& c, std::ostream* os) { *os << c.url; }

const ClassificationCase CLASSIFICATION_CASES[] = {
    // the start page and its spellings
    {"https://www.tesk.app/auth", true, true},
    {"https://www.tesk.app/auth/callback", true, true},
    {"https://www.tesk.app/AUTH", true, true},
    {"https://www.tesk.app/Auth/", true, true},
    {"https://www.tesk.app/auth///", true, true},
    // whole-segment prefixes only
    {"https://www.tesk.app/authority", true, false},
    {"https://www.tesk.app/auth-old", true, false},
    {"https://www.tesk.app/auth;x", true, false},
    {"https://www.tesk.app/news", true, true},
    {"https://www.tesk.app/news/123", true, true},
    {"https://www.tesk.app/news/", true, true},
    {"https://www.tesk.app/news///", true, true},
    {"https://www.tesk.app/newsletter", true, false},
    // the root and pages outside the table
    {"https://www.tesk.app/", true, false},
    {"https://www.tesk.app//", true, false},
    {"https://www.tesk.app///", true, false},
    {"https://www.tesk.app", true, false},
    {"https://www.tesk.app/pricing", true, false},
    {"https://www.tesk.app/blog/1", true, false},
    // query and fragment never matter; escapes are compared as written
    {"https://www.tesk.app/dashboard?tab=2#top", true, true},
    {"https://www.tesk.app/pricing?next=/dashboard", true, false},
    {"https://www.tesk.app/%64ashboard", true, false},
    // every row of the table, first and last
    {"https://www.tesk.app/forgot-password", true, true},
    {"https://www.tesk.app/watchlist/AAPL", true, true},
    // http like https; port and credentials ignored
    {"http://www.tesk.app/watchlist", true, true},
    {"https://www.tesk.app:8443/watchlist", true, true},
    {"https://user:pw@www.tesk.app/watchlist", true, true},
    // the apex host is as good as the main host; the parser lower-cases hosts
    {"https://tesk.app/alerts", true, true},
    {"https://tesk.app/", true, false},
    {"https://WWW.TESK.APP/Alerts", true, true},
    // other hosts
    {"https://api.tesk.app/auth", false, false},
    {"https://www.tesk.app./auth", false, false},
    {"https://tesk.app.evil.com/auth", false, false},
    {"https://evil-tesk.app/auth", false, false},
    {"https://127.0.0.1/auth", false, false},
    {"https://[::1]/auth", false, false},
    {"https://example.com/", false, false},
    // tricks with the authority: the host is what the parser says it is
    {"https://www.tesk.app@evil.example/auth", false, false},
    {"https://evil.example\\@www.tesk.app/auth", false, false},
    {"https://evil.example#@www.tesk.app/auth", false, false},
    {"https://www.tesk.app%2eevil.example/auth", false, false},
    {"https://www%2etesk%2eapp/auth", true, true},  // escapes decode to the service host
    {"https://\xEF\xBD\x97\xEF\xBD\x97\xEF\xBD\x97.tesk.app/auth", true, true},  // fullwidth "www"
    {"https://xn--www-tesk-app.example/auth", false, false},
    // hostless schemes are the page's own
    {"about:blank", true, true},
    {"about:srcdoc", true, true},
    {"data:text/html,hi", true, true},
    {"javascript:void(0)", true, true},
    {"blob:https://www.tesk.app/0b4c6a36-1d1b", true, true},
    // the shell's own content
#if defined(_WIN32)
    // served over https on the local-content host; no scheme of its own
    {"https://tesk.localhost/index.html", true, true},
    {"tesk-local://tesk.localhost/index.html", false, false},
    {"https://tesk.localhost.example/", false, false},
#else
    {"tesk-local://tesk.localhost/index.html", true, true},
    {"tesk-local://tesk.localhost/", true, true},
    {"tesk-local://www.tesk.app/pricing", true, false},
    {"tesk-local://www.tesk.app/news/1", true, true},
    {"tesk-local:index.html", true, true},
#endif
    {"http://tesk.localhost/anything", true, true},
    {"https://TESK.localhost/x", true, true},
    // untrusted schemes
    {"mailto:team@tesk.app", false, false},
    {"tel:+15551234", false, false},
    {"file:///etc/passwd", false, false},
    {"ftp://www.tesk.app/auth", false, false},
    {"ws://www.tesk.app/auth", false, false},
    {"wss://www.tesk.app/auth", false, false},
    {"tesk://open?path=/watchlist", false, false},
};

class PageClassification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(PageClassification, ClassifiesUrl) {
  const ClassificationCase& c = GetParam();
  auto url = url::Url::parse(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(is_trusted_url(*url), c.trusted) << c.url;
  EXPECT_EQ(is_in_app_url(*url), c.in_app) << c.url;
}

INSTANTIATE_TEST_SUITE_P(Table, PageClassification, ::testing::ValuesIn(CLASSIFICATION_CASES));

TEST(PageClassificationTable, PrefixesAreLowerCaseSegmentsWithoutTrailingSlash) {
  for (std::string_view prefix : InAppPathPrefixes) {
    EXPECT_TRUE(prefix.starts_with('/')) << prefix;
    EXPECT_FALSE(prefix.ends_with('/')) << prefix;
    for (char c : prefix) EXPECT_FALSE(c >= 'A' && c <= 'Z') << prefix;
  }
}

}  // namespace
}  // namespace tesk
