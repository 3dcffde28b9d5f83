/*
 * Runs handle_download over a table of download requests and compares the answer with save or
 * cancel. The two rows that save combine a user gesture, the top document, an in-app page and a
 * source on the service's own origin, with a blob URL counting by the origin inside it. The other
 * rows break at least one of those conditions and expect cancel.
 */
#include "navigation/downloads.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tesk {
namespace {

using platform::DownloadResponse;
using testing::parse;

TEST(Downloads, OnlyTheTopDocumentsGestureOnAnInAppPageSaves) {
  struct Case {
    const char* what;
    const char* source;
    const char* page;  // nullptr: no page known
    bool gesture;
    bool from_frame;
    DownloadResponse expected;
  };
  const Case cases[] = {
      {"export link clicked on an in-app page", "https://www.tesk.app/tools/export", "https://www.tesk.app/watchlist",
       true, false, DownloadResponse::save},
      {"blob export from an in-app page", "blob:https://www.tesk.app/8a3e", "https://www.tesk.app/dashboard", true,
       false, DownloadResponse::save},
      {"a frame's download", "https://ads.example/precious.txt", "https://www.tesk.app/dashboard", true, true,
       DownloadResponse::cancel},
      {"a frame's download of a service URL", "https://www.tesk.app/tools/export", "https://www.tesk.app/dashboard",
       true, true, DownloadResponse::cancel},
      {"no gesture", "https://www.tesk.app/tools/export", "https://www.tesk.app/dashboard", false, false,
       DownloadResponse::cancel},
      {"a page that is not the app's", "https://www.tesk.app/tools/export", "https://www.tesk.app/pricing", true,
       false, DownloadResponse::cancel},
      {"another site's file", "https://files.example/a.zip", "https://www.tesk.app/dashboard", true, false,
       DownloadResponse::cancel},
      {"no page known", "https://www.tesk.app/tools/export", nullptr, true, false, DownloadResponse::cancel},
  };
  for (const auto& c : cases) {
    // The page starts as nullopt and is parsed only when the row has one, so the last row asks
    // what happens with an empty optional. The answer there is cancel, even though the gesture,
    // frame and source would pass.
    platform::DownloadRequest request{parse(c.source), std::nullopt, c.gesture, c.from_frame};
    if (c.page) request.page = parse(c.page);
    EXPECT_EQ(handle_download(request), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tesk
