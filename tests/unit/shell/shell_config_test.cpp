/*
 * Pins the embedded configuration and the rules that go with it: the main window, the identity,
 * the local pages, version parsing and what a page may ask of the shell. The configuration tests
 * build a fresh ShellConfig from the embedded assets. The page-access tests build the policy on
 * its own and put questions to the platform's check functions, so they pin the policy and the
 * check together. The local pages are stored brotli-compressed and have to be unpacked before
 * their text can be searched.
 */
#include "config/shell_config.hpp"

#include <gtest/gtest.h>

#include <brotli/decode.h>

#include "config/config_thread.hpp"
#include "config/page_access_policy.hpp"
#include "config/default_window_icon.hpp"
#include "tesk/platform/page_access.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

TEST(ShellConfig, MainWindowDefinition) {
  const ShellConfig config = testing::real_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowDefinition& w = config.windows.front();
  EXPECT_EQ(w.label, "main");
  // Off, although the window is wanted at start: setup_shell is what builds it from this
  // definition.
  EXPECT_FALSE(w.create_at_startup);
  EXPECT_EQ(w.start_url.href(), "https://www.tesk.app/auth");
  EXPECT_EQ(w.title, "Tesk");
  EXPECT_EQ(w.inner_size, (LogicalSize{1440, 900}));
  EXPECT_EQ(w.min_inner_size, (LogicalSize{1024, 700}));
  EXPECT_FALSE(w.max_inner_size);
  EXPECT_TRUE(w.centered);
  EXPECT_EQ(w.theme, Theme::dark);
  EXPECT_EQ(w.background_color, (Rgba{8, 9, 11, 255}));
  EXPECT_TRUE(w.resizable && w.visible && w.focus && w.decorations);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.incognito || w.zoom_hotkeys_enabled);
}

TEST(ShellConfig, IdentityFacilitiesAndBundle) {
  const ShellConfig config = testing::real_config();
  EXPECT_EQ(config.identity.product_name, "Tesk");
  EXPECT_EQ(config.identity.identifier, "com.halvane.desktop");
  EXPECT_EQ(config.identity.package_version, (SemanticVersion{0, 1, 0, "", ""}));
  ASSERT_TRUE(config.facilities.deep_link);
  EXPECT_EQ(config.facilities.deep_link->desktop_schemes, std::vector<std::string>{"tesk"});
  EXPECT_TRUE(config.facilities.deep_link->mobile_schemes.empty());
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_EQ(config.bundle.icons.front(), "icons/32x32.png");
  ASSERT_TRUE(config.default_window_icon);
  EXPECT_EQ(config.default_window_icon->width, 32);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096, which also fixes the height at 32.
  EXPECT_EQ(config.default_window_icon->rgba.size(), 4096u);
}

// The decoder takes size as the room in the buffer and overwrites it with the number of bytes
// written. The buffer is exactly page.size long, so a recorded size that is too small fails the
// result check, and one that is too large fails the comparison after it.
std::string decompressed(const EmbeddedAsset& page) {
  std::string html(page.size, '\0');
  std::size_t size = html.size();
  EXPECT_EQ(BrotliDecoderDecompress(page.brotli.size(), page.brotli.data(), &size,
                                    reinterpret_cast<std::uint8_t*>(html.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(size, page.size);
  return html;
}

TEST(ShellConfig, EmbedsTheOfflineAndNotSecurePagesAsItsOnlyAssets) {
  const ShellConfig config = testing::real_config();
  const auto& assets = config.local_content.assets;
  ASSERT_EQ(assets.all().size(), 2u);
  ASSERT_NE(assets.find("/index.html"), nullptr);
  ASSERT_NE(assets.find("/not-secure.html"), nullptr);
  // Lookups match the whole path: neither the root nor a near miss falls back to the index page.
  EXPECT_EQ(assets.find("/"), nullptr);
  EXPECT_EQ(assets.find("/index.htm"), nullptr);

  const std::string offline = decompressed(*assets.find("/index.html"));
  EXPECT_NE(offline.find("<h1>Tesk can't reach the network</h1>"), std::string::npos);
  EXPECT_NE(offline.find("a window onto tesk.app, so"), std::string::npos);
  EXPECT_NE(offline.find("Nothing has been lost \u2014 reconnect"), std::string::npos);
  EXPECT_NE(offline.find("location.href='https://www.tesk.app'"), std::string::npos);

  // Try again leads where the offline page's does; the sign-in page is the service over http.
  const std::string not_secure = decompressed(*assets.find("/not-secure.html"));
  EXPECT_NE(not_secure.find("id=\"try-again\" href=\"https://www.tesk.app\""), std::string::npos);
  EXPECT_NE(not_secure.find("id=\"open-sign-in\" hidden href=\"http://www.tesk.app/\""), std::string::npos);
  EXPECT_EQ(not_secure.find("innerHTML"), std::string::npos);  // what the query holds is set as text

  // The asset table holds nothing but these two pages, so each must carry its styles and scripts
  // inline. The loop searches both for the usual signs of a further load.
  for (const std::string* html : {&offline, &not_secure})
    for (const char* remote : {"src=", "<link", "@import", "url("})
      EXPECT_EQ(html->find(remote), std::string::npos) << remote;
}

TEST(ShellConfig, BuiltOnItsOwnThread) {
  auto config = build_shell_config_on_thread(embedded_assets());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->windows.size(), 1u);
}

struct VersionCase {
  const char* text;
  bool ok;
  SemanticVersion version;
};

TEST(SemanticVersionParsing, Table) {
  // A version is exactly three numbers without leading zeros, so "01.0.0" fails. In
  // "1.0.0-rc.1+build.5" the text between the hyphen and the plus becomes the fourth field and the
  // text after the plus the fifth. A hyphen with nothing behind it is refused, not read as an
  // empty field.
  const VersionCase cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-rc.1+build.5", true, {1, 0, 0, "rc.1", "build.5"}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.x", false, {}},
      {"1.0.0-", false, {}},
      {"1..0", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semantic_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    // Compares only when success was expected too, so a text accepted by mistake is reported once,
    // by the check above.
    if (v && c.ok) {
      EXPECT_EQ(*v, c.version) << c.text;
    }
    // A refusal has to quote the text it refused.
    if (!v) {
      EXPECT_NE(v.error().message.find(c.text), std::string::npos) << v.error().message;
    }
  }
}

TEST(PageAccess, OnlyLocalPagesOfTheMainWindowMayCallGrantedCommands) {
  auto policy = build_page_access_policy();
  ASSERT_TRUE(policy);
  // An exact count, so adding or dropping a grant shows up here and this number has to change with
  // it.
  EXPECT_EQ(policy->grants.size(), 94u);

  struct Case {
    const char* key;
    bool local;
    const char* window;
    bool allowed;
  };
  // A command needs three things at once: a grant for its key, a local page and the main window.
  // The "window:is-focused" rows change one condition at a time: allowed for a local page in
  // "main", refused when the page is not local, refused when the window is "other".
  const Case cases[] = {
      {"window:is-focused", true, "main", true},
      {"opener:open-url", true, "main", true},
      {"window:is-focused", false, "main", false},  // the web service's own pages
      {"app:version", false, "main", false},
      {"window:is-focused", true, "other", false},
      {"window:set-title", true, "main", false},  // nothing that changes a window
      {"window:close", true, "main", false},
      {"webview:eval", true, "main", false},
      {"deep-link:get-current", true, "main", false},
  };
  for (const auto& c : cases) {
    auto status = platform::check_page_command(*policy, c.key, {c.local, c.window});
    EXPECT_EQ(status.has_value(), c.allowed) << c.key << " " << c.window;
    if (!status) {
      // The message names the command only and reads the same whichever condition failed.
      EXPECT_EQ(status.error().message, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(PageAccess, BrowserOpenerScope) {
  auto policy = build_page_access_policy();
  ASSERT_TRUE(policy);
  // at() throws when the policy has no scope under this name, which ends the test as a failure
  // instead of checking against an empty scope.
  const UrlScope& scope = policy->facility_scopes.at("opener");
  // The star in the last address belongs to the address being tested, not to a pattern.
  for (const char* ok : {"mailto:a@b.c", "tel:+1", "http://x/", "https://x/?q=*"})
    EXPECT_TRUE(platform::url_in_scope(scope, ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "ftp://x/", "javascript:alert(1)", "tesk://open"})
    EXPECT_FALSE(platform::url_in_scope(scope, no)) << no;
}

}  // namespace
}  // namespace tesk
