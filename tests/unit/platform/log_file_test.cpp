/*
 * Covers the log's two steps: stamped_log_line puts a UTC time before each line, and append_to_log
 * writes text to a file that is kept under a cap by moving it aside. The stamping is checked on
 * strings alone. The appending works on real folders under the system's temporary folder, each
 * removed after its test.
 */
#include "core/log_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace tesk::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test its own root with a random suffix, so runs side by side do not meet. SetUp only
// works out the paths and creates nothing, leaving append_to_log to make both folder levels.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tesk-log-test-" + std::to_string(std::random_device{}()));
    folder = root / "com.halvane.desktop" / "logs";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path log() const { return folder / LOG_FILE_NAME; }
  fs::path previous() const { return folder / PREVIOUS_LOG_FILE_NAME; }
  fs::path root, folder;
};

TEST(LogLine, EachLineGetsItsUtcTime) {
  const system_clock::time_point t = sys_days{2026y / December / 17} + 15h + 4min + 9s + 7ms;
  struct Case {
    const char* what;
    std::string_view text;
    system_clock::time_point at;
    std::string stamped;
  };
  // Line ends are normalised to a single LF, and text without any still gets one. Times are cut to
  // the millisecond, not rounded: 1999 microseconds give .001.
  const Case cases[] = {
      {"one line", "[tesk] a line\n", t, "2026-12-17T15:04:09.007Z [tesk] a line\n"},
      {"no line end", "[tesk] a line", t, "2026-12-17T15:04:09.007Z [tesk] a line\n"},
      {"CR LF", "[tesk] a line\r\n", t, "2026-12-17T15:04:09.007Z [tesk] a line\n"},
      {"two lines", "first: x\nsecond\n", t, "2026-12-17T15:04:09.007Z first: x\n2026-12-17T15:04:09.007Z second\n"},
      {"empty", "", t, "2026-12-17T15:04:09.007Z \n"},
      {"the epoch", "x", system_clock::time_point{}, "1970-01-01T00:00:00.000Z x\n"},
      {"last millisecond of a leap year", "x", sys_days{2028y / December / 31} + 23h + 59min + 59s + 999ms,
       "2028-12-31T23:59:59.999Z x\n"},
      {"below a millisecond", "x", system_clock::time_point{} + microseconds(1999), "1970-01-01T00:00:00.001Z x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(stamped_log_line(c.text, c.at), c.stamped) << c.what;
}

TEST_F(LogFolder, LinesAreAppendedInAFolderMadeForThem) {
  ASSERT_TRUE(append_to_log(folder, "one\n"));
  ASSERT_TRUE(append_to_log(folder, "two\n"));
  EXPECT_EQ(read(log()), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(previous()));
}

TEST_F(LogFolder, AFullFileMakesWayAndOnlyOnePreviousIsKept) {
  constexpr std::uintmax_t cap = 20;
  const std::string line = "123456789\n";  // two fill the file
  // 10 + 10 bytes come to exactly the cap of 20, which still fits, so nothing has been moved yet.
  for (const char* step : {"a", "b"}) ASSERT_TRUE(append_to_log(folder, line, cap)) << step;
  EXPECT_EQ(read(log()), line + line);
  EXPECT_FALSE(fs::exists(previous()));

  // 20 + 6 would pass the cap, so the full file is moved aside first and this line starts a new
  // one.
  ASSERT_TRUE(append_to_log(folder, "third\n", cap));
  EXPECT_EQ(read(previous()), line + line);
  EXPECT_EQ(read(log()), "third\n");

  ASSERT_TRUE(append_to_log(folder, "fourth line\n", cap));
  ASSERT_TRUE(append_to_log(folder, "fifth\n", cap));  // 6 + 12 + 6 > 20
  EXPECT_EQ(read(previous()), "third\nfourth line\n");
  EXPECT_EQ(read(log()), "fifth\n");
  EXPECT_LE(fs::file_size(log()), cap);
}

TEST_F(LogFolder, ALineLongerThanTheCapIsCutToItAtAWholeCharacter) {
  struct Case {
    const char* what;
    std::string line;
    std::string kept;
  };
  // With a cap of 10 the line end takes one byte, leaving 9 for text. In the second row the
  // two-byte character would fill bytes 9 and 10, so it is dropped whole and 8 letters remain. In
  // the third it fills bytes 8 and 9 and just fits.
  const Case cases[] = {
      {"ASCII", "abcdefghijklmnop\n", "abcdefghi\n"},
      {"a character across the cut", "abcdefgh\xC3\xBC" "xyz\n", "abcdefgh\n"},
      {"a character just before it", "abcdefg\xC3\xBC" "xyz\n", "abcdefg\xC3\xBC\n"},
  };
  for (const auto& c : cases) {
    // Without this the file of the row before would be moved aside or appended to.
    fs::remove_all(folder);
    ASSERT_TRUE(append_to_log(folder, c.line, 10)) << c.what;
    EXPECT_EQ(read(log()), c.kept) << c.what;
  }
}

TEST_F(LogFolder, AFolderThatCannotBeWrittenIsAnErrorNotAFailure) {
  // A file where the folder should be, and a folder where the file should be.
  fs::create_directories(root);
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // append runs into it.
  std::ofstream(root / "com.halvane.desktop") << "in the way";
  const auto blocked = append_to_log(folder, "lost\n");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("cannot make the log folder ")) << blocked.error().message;

  fs::remove_all(root);
  // Makes a folder under the log file's own name. The log folder itself is then in order, so the
  // append gets past that step and fails at opening.
  fs::create_directories(log());
  const auto taken = append_to_log(folder, "lost\n");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().message.starts_with("cannot open the log file ")) << taken.error().message;
}

}  // namespace
}  // namespace tesk::platform
