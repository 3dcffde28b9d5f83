#include "core/download_navigations.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

constexpr const char* FILE_LINK = "https://www.tesk.app/reports/q3.pdf";

TEST(DownloadNavigations, AnAbortedNavigationIsNoFailureWhenItsDownloadStartsInEitherOrder) {
  // The engine's order: the navigation ends aborted, then the download starts.
  DownloadNavigations after;
  EXPECT_FALSE(after.aborted(7, FILE_LINK));
  EXPECT_EQ(after.download_started(FILE_LINK), 7u);
  EXPECT_FALSE(after.expired(7));
  // The other order.
  DownloadNavigations before;
  EXPECT_EQ(before.download_started(FILE_LINK), std::nullopt);
  EXPECT_TRUE(before.aborted(8, FILE_LINK));
  EXPECT_FALSE(before.expired(8));
}

TEST(DownloadNavigations, AnAbortWithNoDownloadIsAFailureOnceTheWaitEnds) {
  DownloadNavigations downloads;
  EXPECT_FALSE(downloads.aborted(3, "https://www.tesk.app/watchlist"));
  EXPECT_EQ(downloads.download_started("https://www.tesk.app/other.csv"), std::nullopt);  // another file
  EXPECT_TRUE(downloads.expired(3));
  EXPECT_FALSE(downloads.expired(3));  // once
  // A download long before does not excuse every later abort of its address.
  for (int i = 0; i < 8; ++i) downloads.download_started("https://www.tesk.app/f" + std::to_string(i));
  EXPECT_FALSE(downloads.aborted(4, "https://www.tesk.app/other.csv"));
  EXPECT_TRUE(downloads.expired(4));
}

}  // namespace
}  // namespace tesk::platform
