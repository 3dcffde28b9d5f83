// The icon_rgba build tool refuses inputs it cannot turn into the 32 x 32 window icon.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "icon_test_support.hpp"

namespace tesk::icon_test {
namespace {

// exit_code stays -1 when the command could not be started or did not exit normally.
struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// The quotes keep a path with spaces as one argument, and 2>&1 sends error messages into the same
// pipe as normal output.
ToolRun run_tool(const std::filesystem::path& input, const std::filesystem::path& output) {
  const std::string command = std::string("'") + TESK_ICON_RGBA_TOOL + "' '" + input.string() +
                              "' '" + output.string() + "' 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
    run.output += buffer.data();
  }
  // pclose waits for the command to end, so it comes after the pipe has been read out. It returns
  // a wait status, from which the exit code must be extracted.
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// name goes into the output file name and the test name, so it must be unique and use only
// letters, digits and underscores.
struct BadInput {
  const char* name;
  std::filesystem::path input;
  const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class IconRgbaToolRejects : public testing::TestWithParam<BadInput> {};

TEST_P(IconRgbaToolRejects, WithAMessageAndNoOutput) {
  const auto output = std::filesystem::path(testing::TempDir()) /
                      (std::string("icon_rgba_") + GetParam().name + ".cpp");
  // A file left by an earlier run would fail the last check.
  std::filesystem::remove(output);
  const auto run = run_tool(GetParam().input, output);
  // The -1 of a command that never ran passes here too; the message check tells that apart from a
  // refusal.
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconRgbaToolRejects,
    testing::Values(
        BadInput{"wrong_size",
                 SOURCE_DIR / "packaging/linux/icons/hicolor/16x16/apps/com.halvane.desktop.png",
                 "image is 16x16, the default window icon must be 32x32"},
        BadInput{"not_png", SOURCE_DIR / "packaging/linux/com.halvane.desktop.desktop",
                 "not a PNG"},
        BadInput{"missing", SOURCE_DIR / "icons/no-such-icon.png", "cannot open"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tesk::icon_test
