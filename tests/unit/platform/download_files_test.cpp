/*
 * Checks three helpers on plain strings, with no disk involved: one reads a Content-Disposition
 * value, one turns a suggested name into a bare file name, and one numbers a name that is taken.
 * The last two fit together, since the fallback name "download" is also numbered here.
 */
#include "core/download_files.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(DownloadFiles, AttachmentIsTheDispositionType) {
  EXPECT_TRUE(is_attachment("attachment"));
  EXPECT_TRUE(is_attachment("Attachment; filename=\"a.txt\""));
  EXPECT_TRUE(is_attachment("  ATTACHMENT ;filename=a"));
  EXPECT_FALSE(is_attachment("inline; filename=\"a.txt\""));
  // The type is compared whole, so a prefix match would wrongly accept this.
  EXPECT_FALSE(is_attachment("attachments"));
  EXPECT_FALSE(is_attachment("filename=attachment"));
  EXPECT_FALSE(is_attachment(""));
}

TEST(DownloadFiles, SuggestedNamesBecomePlainFileNames) {
  // Both slashes separate folders, and only what follows the last one counts, which is why "dir/"
  // ends up empty and becomes "download".
  const std::pair<std::string, std::string> cases[] = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Start Menu\\run.bat", "run.bat"},
      {"...hidden", "hidden"},
      {" . .name.txt", "name.txt"},
      {"a\x01\x1f\x7f" "b.txt", "ab.txt"},
      {"line\nbreak\r.txt", "linebreak.txt"},
      {"c1\xc2\x85" "control.txt", "c1control.txt"},
      {"Übersicht März.pdf", "Übersicht März.pdf"},
      {"name. . ", "name"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"\x01\x02", "download"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_file_name(suggested), expected) << suggested;
}

TEST(DownloadFiles, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "é";  // 300 bytes
  // 304 bytes go in, and the cut must come out of the stem so that ".csv" survives.
  const std::string cut = safe_file_name(long_name + ".csv");
  EXPECT_LE(cut.size(), MAX_FILE_NAME);
  EXPECT_TRUE(cut.ends_with("é.csv")) << cut;
  const std::string no_extension = safe_file_name(long_name);
  EXPECT_LE(no_extension.size(), MAX_FILE_NAME);
  EXPECT_EQ(no_extension.size() % 2, 0u);  // whole two-byte characters only
}

TEST(DownloadFiles, TakenNamesAreNumberedBeforeTheExtension) {
  EXPECT_EQ(numbered_file_name("precious.txt", 0), "precious.txt");
  EXPECT_EQ(numbered_file_name("precious.txt", 1), "precious (1).txt");
  // Only the last dot starts the extension, so ".tar" stays with the stem.
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name("README", 12), "README (12)");
  EXPECT_EQ(numbered_file_name("download", 3), "download (3)");
}

}  // namespace
}  // namespace tesk::platform
