#include "core/opener_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::platform {
namespace {

struct RecordingOpener final : BrowserOpener {
  explicit RecordingOpener(std::vector<std::string>& into) : opened(into) {}
  Status open_url(std::string url) override {
    opened.push_back(std::move(url));
    return {};
  }
  std::vector<std::string>& opened;
};

TEST(OpenerCheck, NoLocalFileReachesTheSystemsOpener) {
  struct Case {
    const char* url;
    bool handed;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b#c", true},
      {"http://example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+15550100", true},
      {"ms-settings:privacy", true},
      {"tesk://open?path=/news", true},
      {"file:///home/user/report.pdf", false},
      {"file:///C:/Users/user/Downloads/setup.exe", false},
      {"FILE://server/share/setup.exe", false},
      {"file:setup.exe", false},
      {"c:\\Windows\\System32\\calc.exe", false},  // a drive letter parses as a scheme
      {"Z:/tmp/dropped.html", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> opened;
    auto opener = checked_opener(std::make_unique<RecordingOpener>(opened));
    const Status status = opener->open_url(c.url);
    EXPECT_EQ(status.has_value(), c.handed) << c.url;
    EXPECT_EQ(opened.size(), c.handed ? 1u : 0u) << c.url;
    if (!c.handed && !status) {
      EXPECT_FALSE(status.error().message.empty()) << c.url;
    }
  }
}

TEST(OpenerCheck, SaysWhyALocalFileStays) {
  std::vector<std::string> opened;
  auto opener = checked_opener(std::make_unique<RecordingOpener>(opened));
  const Status status = opener->open_url("file:///tmp/x.txt");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "local files are never handed to another program");
}

}  // namespace
}  // namespace tesk::platform
