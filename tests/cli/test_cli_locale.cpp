// The command-line generator where the decimal separator is a comma: its
// first-start texts and its usage text take the comma, so the tool diameter
// reads as 3 and the moves are those of a point locale.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "comma_locale.h"
#include "run_test_support.h"

using namespace litho::testing;

namespace {

struct Result {
  int exitCode = -1;
  std::string out;
};

// Runs the generator with LC_ALL set to `locale` (found in `locpath` when not
// empty); standard error is dropped.
Result RunGenerator(const TempFolder& folder, const std::string& locale, const std::string& locpath,
           const std::vector<std::string>& args) {
  const std::string outPath = folder.File(".stdout");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(LITHO_GCODE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", locale.c_str(), 1);
    if (locpath.empty()) {
      unsetenv("LOCPATH");
    } else {
      setenv("LOCPATH", locpath.c_str(), 1);
    }
    execv(LITHO_GCODE_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outPath);
  unlink(outPath.c_str());
  return r;
}

// A 2 x 2 bottom-up 24-bit bitmap: black top row, white and grey bottom row.
std::string TwoByTwoBitmap() {
  const unsigned char bytes[] = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                         // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,  // info header
      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      255, 255, 255, 100, 100, 100, 0, 0,  // bottom row, padded to 8 bytes
      0, 0, 0, 0, 0, 0, 0, 0,              // top row
  };
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The lines of a program that are not comments.
std::string Moves(const std::string& program) {
  std::string moves;
  size_t start = 0;
  while (start < program.size()) {
    const size_t end = program.find('\n', start);
    const std::string line = program.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    if (line[0] != '(') moves += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return moves;
}

TEST(GcodeCliLocale, FirstStartTextsAndUsageTakeTheComma) {
  const CommaLocale locale;
  if (!locale.Ready()) GTEST_SKIP() << "no comma locale: localedef missing or failed";
  TempFolder folder;
  const std::string picture = folder.File("picture.bmp");
  WriteFile(picture, TwoByTwoBitmap());

  const Result comma = RunGenerator(folder, CommaLocale::kName, locale.Folder(), {picture, folder.File("comma.nc")});
  ASSERT_EQ(comma.exitCode, 0);
  const Result point = RunGenerator(folder, "C", "", {picture, folder.File("point.nc")});
  ASSERT_EQ(point.exitCode, 0);

  const std::string commaProgram = ReadFile(folder.File("comma.nc"));
  const std::string pointProgram = ReadFile(folder.File("point.nc"));
  EXPECT_NE(commaProgram.find("(Cutter Diameter = 3,0 mm )\r\n"), std::string::npos);
  EXPECT_NE(commaProgram.find("(Max Plunge depth = 2,5 mm )\r\n"), std::string::npos);
  EXPECT_NE(pointProgram.find("(Cutter Diameter = 3.0 mm )\r\n"), std::string::npos);
  // The cutter's centre starts half a diameter in, as with a point.
  EXPECT_NE(commaProgram.find("\r\nG0 X1.5000 Y98.5000\r\n"), std::string::npos);
  EXPECT_EQ(Moves(commaProgram), Moves(pointProgram));

  const std::string commaHelp = RunGenerator(folder, CommaLocale::kName, locale.Folder(), {"--help"}).out;
  EXPECT_NE(commaHelp.find("  --tool-diameter=TEXT   cutter diameter (default 3,0)\n"), std::string::npos);
  EXPECT_NE(commaHelp.find("  --depth-of-cut=TEXT    depth of cut per pass (default 2,5)\n"), std::string::npos);
  const std::string pointHelp = RunGenerator(folder, "C", "", {"--help"}).out;
  EXPECT_NE(pointHelp.find("  --tool-diameter=TEXT   cutter diameter (default 3.0)\n"), std::string::npos);
  EXPECT_NE(pointHelp.find("  --feedrate=TEXT        feedrate, units per minute (default 800)\n"), std::string::npos);
}

}  // namespace
