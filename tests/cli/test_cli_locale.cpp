// The command-line generator where the decimal separator is a comma: its
// first-start texts and its usage text take the comma, so the tool diameter
// reads as 3 and the moves are those of a point locale.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "comma_locale.h"

using namespace litho::testing;

namespace {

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

  CliLaunch inComma;
  inComma.locale = CommaLocale::kName;
  inComma.locpath = locale.Folder();
  const CliResult comma = RunGcodeCli(folder, {picture, folder.File("comma.nc")}, inComma);
  ASSERT_EQ(comma.exitCode, 0);
  const CliResult point = RunGcodeCli(folder, {picture, folder.File("point.nc")});
  ASSERT_EQ(point.exitCode, 0);

  const std::string commaProgram = ReadFile(folder.File("comma.nc"));
  const std::string pointProgram = ReadFile(folder.File("point.nc"));
  EXPECT_NE(commaProgram.find("(Cutter Diameter = 3,0 mm )\r\n"), std::string::npos);
  EXPECT_NE(commaProgram.find("(Max Plunge depth = 2,5 mm )\r\n"), std::string::npos);
  EXPECT_NE(pointProgram.find("(Cutter Diameter = 3.0 mm )\r\n"), std::string::npos);
  // The cutter's centre starts half a diameter in, as with a point.
  EXPECT_NE(commaProgram.find("\r\nG0 X1.5000 Y98.5000\r\n"), std::string::npos);
  EXPECT_EQ(Moves(commaProgram), Moves(pointProgram));

  const std::string commaHelp = RunGcodeCli(folder, {"--help"}, inComma).out;
  EXPECT_NE(commaHelp.find("  --tool-diameter=TEXT   cutter diameter (default 3,0)\n"), std::string::npos);
  EXPECT_NE(commaHelp.find("  --depth-of-cut=TEXT    depth of cut per pass (default 2,5)\n"), std::string::npos);
  const std::string pointHelp = RunGcodeCli(folder, {"--help"}).out;
  EXPECT_NE(pointHelp.find("  --tool-diameter=TEXT   cutter diameter (default 3.0)\n"), std::string::npos);
  EXPECT_NE(pointHelp.find("  --feedrate=TEXT        feedrate, units per minute (default 800)\n"), std::string::npos);
}

}  // namespace
