#include "core/window_place.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/atomic_file.hpp"

namespace tesk::platform {
namespace {

constexpr LogicalSize DEFAULT{1440, 900};
constexpr LogicalSize MINIMUM{1024, 700};
const ScreenRect LEFT{0, 0, 1920, 1080};
const ScreenRect RIGHT{1920, 0, 2560, 1440};
const StartPlace CENTRED{1440, 900, std::nullopt, false};

TEST(WindowPlace, KeepsAPlaceThatStillFitsAndCentresOneThatDoesNot) {
  struct Case {
    const char* what;
    std::optional<WindowPlace> saved;
    std::vector<ScreenRect> monitors;
    StartPlace expected;
  };
  const Case cases[] = {
      {"first start", std::nullopt, {LEFT}, CENTRED},
      {"moved and resized",
       WindowPlace{{100, 50, 1500, 950}, false, LEFT},
       {LEFT},
       {1500, 950, ScreenPoint{100, 50}, false}},
      {"maximized", WindowPlace{{100, 50, 1500, 950}, true, LEFT}, {LEFT}, {1500, 950, ScreenPoint{100, 50}, true}},
      {"on the second monitor",
       WindowPlace{{2000, 100, 1600, 1000}, false, RIGHT},
       {LEFT, RIGHT},
       {1600, 1000, ScreenPoint{2000, 100}, false}},
      {"the second monitor is gone", WindowPlace{{2000, 100, 1600, 1000}, false, RIGHT}, {LEFT}, CENTRED},
      {"far off-screen", WindowPlace{{30000, 30000, 1440, 900}, false, LEFT}, {LEFT}, CENTRED},
      {"title bar above the screen", WindowPlace{{100, -20, 1440, 900}, false, LEFT}, {LEFT}, CENTRED},
      {"title bar below the screen", WindowPlace{{100, 1060, 1440, 900}, false, LEFT}, {LEFT}, CENTRED},
      {"only a sliver of title bar on screen", WindowPlace{{-1400, 100, 1440, 900}, false, LEFT}, {LEFT}, CENTRED},
      {"enough title bar to grab",
       WindowPlace{{-1300, 100, 1440, 900}, false, LEFT},
       {LEFT},
       {1440, 900, ScreenPoint{-1300, 100}, false}},
      {"below the minimum size",
       WindowPlace{{0, 0, 300, 200}, false, LEFT},
       {LEFT},
       {1024, 700, ScreenPoint{0, 0}, false}},
      {"larger than its monitor now",
       WindowPlace{{0, 0, 2500, 1400}, false, LEFT},
       {LEFT},
       {1920, 1080, ScreenPoint{0, 0}, false}},
      {"no monitors reported", WindowPlace{{100, 50, 1500, 950}, false, LEFT}, {}, CENTRED},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_start_place(c.saved, c.monitors, DEFAULT, MINIMUM), c.expected) << c.what;
}

TEST(WindowPlace, NamesItsFileAfterTheLabelAlone) {
  EXPECT_EQ(window_place_file_name("main"), "window-main.place");
  EXPECT_EQ(window_place_file_name("../x/y"), "window-___x_y.place");
}

TEST(WindowPlace, ReadsBackWhatItWrites) {
  const WindowPlace place{{-300, 40, 1500, 950}, true, {1920, 0, 2560, 1440}};
  EXPECT_EQ(serialize_window_place(place),
            "version=1\nnormal=-300,40,1500,950\nmaximized=1\nmonitor=1920,0,2560,1440\n");
  EXPECT_EQ(parse_window_place(serialize_window_place(place)), place);
  EXPECT_EQ(parse_window_place("# a comment\r\nversion = 1\nfuture=7\nnormal=1,2,3,4\nmaximized=0\nmonitor=0,0,5,6"),
            (WindowPlace{{1, 2, 3, 4}, false, {0, 0, 5, 6}}));
}

TEST(WindowPlace, RefusesWhatItDidNotWrite) {
  const char* bad[] = {
      "",
      "version=1\nnormal=1,2,3,4\nmaximized=0\nmonitor=0,0,5",  // truncated
      "version=1\nnormal=1,2,3,4\nmaximized=0\n",               // no monitor
      "version=2\nnormal=1,2,3,4\nmaximized=0\nmonitor=0,0,5,6",
      "version=1\nnormal=1,2,3,4\nmaximized=yes\nmonitor=0,0,5,6",
      "version=1\nnormal=1,2,0,4\nmaximized=0\nmonitor=0,0,5,6",  // no width
      "version=1\nnormal=1,2,-3,4\nmaximized=0\nmonitor=0,0,5,6",
      "version=1\nnormal=1,2,3,4,5\nmaximized=0\nmonitor=0,0,5,6",
      "version=1\nnormal=1,2,3,99999999999\nmaximized=0\nmonitor=0,0,5,6",  // overflows
      "version=1\nnormal=200000,2,3,4\nmaximized=0\nmonitor=0,0,5,6",
      "version=1\nnormal=1,2,3,4\nnormal=1,2,3,4\nmaximized=0\nmonitor=0,0,5,6",
      "version=1\nnormal=1, 2x,3,4\nmaximized=0\nmonitor=0,0,5,6",
      "\x89PNG\r\n\x1a\n garbage",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_window_place(text)) << text;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tesk-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(AtomicFile, ReplacesTheFileAndCreatesItsFolder) {
  const auto path = dir_ / "sub" / "place";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  ASSERT_TRUE(write_file_atomically(path, "new"));
  EXPECT_EQ(read_small_file(path, 100), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST_F(AtomicFile, AFaultBeforeTheRenameLeavesTheOldFile) {
  const auto path = dir_ / "place";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  std::optional<std::string> new_one_written;
  const auto status = write_file_atomically(path, "new", [&]() -> Status {
    // The moment a crash would leave behind: the new contents are complete beside the old.
    auto temporary = path;
    temporary += ".new";
    new_one_written = read_small_file(temporary, 100).value_or("");
    EXPECT_EQ(read_small_file(path, 100), "old");
    return fail("injected");
  });
  EXPECT_FALSE(status);
  EXPECT_EQ(new_one_written, "new");
  EXPECT_EQ(read_small_file(path, 100), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(AtomicFile, RefusesALargeOrMissingFile) {
  const auto path = dir_ / "place";
  EXPECT_FALSE(read_small_file(path, 10));
  ASSERT_TRUE(write_file_atomically(path, std::string(11, 'x')));
  EXPECT_FALSE(read_small_file(path, 10));
  EXPECT_EQ(read_small_file(path, 11), std::string(11, 'x'));
}

}  // namespace
}  // namespace tesk::platform
