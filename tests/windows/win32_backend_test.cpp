// The Win32 backend's own decisions, cross-built and run under Wine.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"
#include "tesk/platform/local_content.hpp"
#include "single_instance.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

using namespace std::string_literals;

TEST(HandOff, RoundTripsArgumentsAndWorkingDirectory) {
  const std::vector<HandOff> cases = {
      {{"C:\\Tesk\\tesk.exe"}, "C:\\Users\\a"},
      {{"tesk.exe", "tesk://open?path=/watchlist"}, "Z:\\tmp"},
      {{"tesk.exe", "", "two words", "\xC3\xBC"}, ""},
  };
  for (const HandOff& hand_off : cases) {
    const auto decoded = decode_hand_off(encode_hand_off(hand_off));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->argv, hand_off.argv);
    EXPECT_EQ(decoded->cwd, hand_off.cwd);
  }
}

TEST(HandOff, RejectsWhatNoSecondCopySends) {
  const std::vector<std::string> cases = {
      ""s,                    // nothing
      "C:\\dir"s,             // not NUL-terminated
      "C:\\dir\0"s,           // no executable path
      "C:\\dir\0tesk.exe"s,   // last item not terminated
      std::string(2 << 20, 'a') + '\0',  // far beyond any command line
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(decode_hand_off(bytes)) << bytes.size();
}

// The Brotli decoder is built from its own sources here: the same answers as on Linux.
TEST(LocalContent, ServesTheOfflinePageDecompressedAndNothingElse) {
  const AssetTable assets = embedded_assets();
  for (const char* path : {"/", "/index.html"}) {
    const auto page = serve_local_content(assets, path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.body.size(), assets.find("/index.html")->size);
    EXPECT_TRUE(page.body.starts_with("<!")) << path;
  }
  for (const char* path : {"/missing.html", "/index.htm", "/sub/"})
    EXPECT_EQ(serve_local_content(assets, path).status, 404) << path;
}

TEST(LocalContent, ReportsACorruptPage) {
  static const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const AssetTable assets({EmbeddedAsset{"/index.html", garbage, 10}});
  EXPECT_EQ(serve_local_content(assets, "/").status, 500);
}

TEST(Unicode, ConvertsBetweenUtf8AndUtf16) {
  const std::vector<std::pair<std::string, std::wstring>> cases = {
      {"", L""}, {"tesk", L"tesk"}, {"\xC3\xBC", L"\u00FC"}, {"\xF0\x9F\x93\x88", L"\U0001F4C8"}};
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(widen(utf8), utf16);
    EXPECT_EQ(narrow(utf16), utf8);
  }
}

// A balloon's title and text fields are fixed buffers: what does not fit is cut, whole
// characters only.
TEST(Unicode, CopiesTruncatedToWholeCharacters) {
  struct Case {
    std::wstring text;
    std::size_t capacity;
    std::wstring kept;
  };
  const std::vector<Case> cases = {
      {L"", 4, L""},
      {L"abc", 4, L"abc"},
      {L"abcd", 4, L"abc"},
      {L"ab\U0001F4C8", 4, L"ab"},  // the pair would need the terminator's place
      {L"ab\U0001F4C8", 5, L"ab\U0001F4C8"},
      {L"a\U0001F4C8c", 3, L"a"},
      {L"abc", 1, L""},
  };
  for (const Case& c : cases) {
    std::wstring buffer(c.capacity, L'#');
    copy_truncated(c.text, buffer.data(), c.capacity);
    EXPECT_EQ(std::wstring(buffer.c_str()), c.kept) << narrow(c.text) << " in " << c.capacity;
  }
}

}  // namespace
}  // namespace tesk::platform::win32
