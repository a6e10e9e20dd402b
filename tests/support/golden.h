#pragma once

// The worked examples, kept as files in tests/golden: for each case a
// picture, the settings file the window would store (Data.ini's keys), and
// the G-code program those must give, byte for byte. The engine, the
// command-line generator and the window are all held to the same files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace litho::testing {

struct GoldenCase {
  std::string name;             // <name>.ini holds the settings, <name>.nc the program
  std::string picture;          // the picture's file name in the folder
  char decimalSeparator = '.';  // the locale's; the front ends' tests run with a point only
  int lines = 0;                // lines of G-code the run reports

  std::string SettingsPath() const;
  std::string PicturePath() const;
  std::string Program() const;  // the expected file, read from <name>.nc
};

// Every case, in the folder's order.
const std::vector<GoldenCase>& GoldenCases();

// The case of that name; fails the test when there is none.
const GoldenCase& GoldenCaseNamed(const std::string& name);

// The path of a file in the golden folder.
std::string GoldenPath(const std::string& fileName);

// Whether a program file is the expected one byte for byte; when not, the
// message names the first line that differs.
::testing::AssertionResult SameProgram(const std::string& actual, const std::string& expected);

}  // namespace litho::testing
