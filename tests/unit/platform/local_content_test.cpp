/*
 * Asks serve_local_content for paths in an asset table and checks status, type and body. The first
 * test uses the real configuration and compares with the page file on disk, and the second builds
 * a small table of Brotli data to reach the error replies.
 */
#include "tesk/platform/local_content.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.hpp"

namespace tesk {
namespace {

using testing::real_config;

// Binary mode keeps line ends as they are, which a byte for byte comparison needs. A file that
// does not open fails the expectation and yields an empty string, which the caller then stops on.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LocalContent, ServesTheOfflinePageExactlyAsBuiltAndNothingElse) {
  const ShellConfig config = real_config();
  const std::string page = read_file(TESK_PRODUCT_OFFLINE_PAGE);
  ASSERT_FALSE(page.empty());
  for (const char* path : {"/index.html", "/", ""}) {
    const auto reply = platform::serve_local_content(config.local_content.assets, path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.content_type, "text/html") << path;
    EXPECT_TRUE(reply.body == page) << path;  // byte for byte
  }
  for (const char* path : {"/index.htm", "/index.html/", "/INDEX.HTML", "/x", "/dist/index.html", "//", "/../index.html"}) {
    const auto reply = platform::serve_local_content(config.local_content.assets, path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.content_type, "text/plain") << path;
    EXPECT_EQ(reply.body, "not found") << path;
  }
}

TEST(LocalContent, CorruptBytesAreAnErrorNotAPage) {
  const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42};
  std::uint8_t packed[64];
  // Goes in as the room in the buffer and comes back as the number of bytes the encoder wrote.
  std::size_t packed_size = sizeof packed;
  const std::string text = "<p>hi</p>";
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &packed_size, packed));
  // The last value of each entry is its unpacked size. The text has 9 bytes, so "/short.html"
  // claims 10 and must give 500 although its data unpacks without trouble.
  const AssetTable assets({{"/index.html", garbage, 9},
                                     {"/short.html", {packed, packed_size}, text.size() + 1},
                                     {"/ok.html", {packed, packed_size}, text.size()}});
  EXPECT_EQ(platform::serve_local_content(assets, "/").status, 500);
  EXPECT_EQ(platform::serve_local_content(assets, "/short.html").status, 500);
  EXPECT_EQ(platform::serve_local_content(assets, "/ok.html").body, text);
}

}  // namespace
}  // namespace tesk
