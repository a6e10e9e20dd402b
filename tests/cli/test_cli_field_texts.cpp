// The command-line generator on field texts that are not plain numbers
// (warnings, --strict) and on settings the run refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

using CliFieldTexts = CliTest;

TEST_F(CliFieldTexts, WarnsForEveryTextNotReadAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--depth=2,5"}, "lithophane-gcode: warning: --depth \"2,5\" read as 25\n"},
      {{"--feedrate", "8OO"}, "lithophane-gcode: warning: --feedrate \"8OO\" read as 8\n"},
      {{"--tool-diameter="}, "lithophane-gcode: warning: --tool-diameter \"\" read as 0\n"},
      {{"--work-z=abc"}, "lithophane-gcode: warning: --work-z \"abc\" read as 0\n"},
      {{"--depth=-4", "--depth-of-cut=none"}, "lithophane-gcode: warning: --depth-of-cut \"none\" read as 4\n"},
      {{"--clearance=1.5mm", "--dimension=1 000"},
       "lithophane-gcode: warning: --clearance \"1.5mm\" read as 1.5\n"
       "lithophane-gcode: warning: --dimension \"1 000\" read as 1000\n"},
      // An exponent mark without digits, or no digit at all, is read as the
      // window reads it, but it is not a plain number.
      {{"--feedrate=5e", "--depth=2.5E+", "--work-z=."},
       "lithophane-gcode: warning: --feedrate \"5e\" read as 5\n"
       "lithophane-gcode: warning: --work-z \".\" read as 0\n"
       "lithophane-gcode: warning: --depth \"2.5E+\" read as 2.5\n"},
      // Plain numbers as the window reads them, blanks and exponents included.
      {{"--tool-diameter= 3 ", "--depth=2.5e0", "--bottom-left-x=.5", "--bottom-left-y=+1", "--feedrate=5e-0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    unlink(output.c_str());
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("Finished, "), std::string::npos);
    EXPECT_TRUE(FileExists(output));
  }
  // The run goes on with the number the warning names.
  unlink(output.c_str());
  ASSERT_EQ(Run({"--depth=2,5", "--depth-of-cut=25"}).exitCode, 0);
  const std::string file = ReadFile(output);
  EXPECT_NE(file.find("(Max Plunge depth = 2,5 mm )\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nG1 X1.5000 Z-24.9673\r\n"), std::string::npos);  // 764 of 765 units of 25
}

TEST_F(CliFieldTexts, StrictRefusesThemAndWritesNothing) {
  const CliResult r = Run({"--strict", "--depth=2,5", "--feedrate=800", "--work-z="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "lithophane-gcode: error: --work-z \"\" would be read as 0\n"
            "lithophane-gcode: error: --depth \"2,5\" would be read as 25\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(output));
  for (const char* text : {"2.5e", "1e", "1E-", "."}) {
    const CliResult incomplete = Run({"--strict", std::string("--depth=") + text});
    EXPECT_EQ(incomplete.exitCode, 1) << text;
    EXPECT_NE(incomplete.err.find(std::string("error: --depth \"") + text + "\" would be read as "), std::string::npos)
        << incomplete.err;
    EXPECT_FALSE(FileExists(output)) << text;
  }

  const CliResult plain = Run({"--strict", "--depth=2.5", "--feedrate= 800"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(FileExists(output));
  EXPECT_EQ(Run({"--strict=1"}).exitCode, 2);
}

TEST_F(CliFieldTexts, StrictAlsoCoversTextsFromASettingsFile) {
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings, "[Lithophane]\r\nfeedrate=1.200\r\nDepth=2;5\r\n");
  const CliResult r = Run({"--settings", settings, "--strict"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--depth \"2;5\" would be read as 25\n"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(output));
}

TEST_F(CliFieldTexts, RunRefusalsExitWithOneAndWriteNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--clearance=-1", "Warning: Tool Clearance over Black Areas must not be negative\n\nConversion Aborted.\n"},
      {"--dimension=1e16", "Warning: Coordinates or Feedrate too large to write as G-code\n\nConversion Aborted.\n"},
      {"--feedrate=2e15", "Warning: Coordinates or Feedrate too large to write as G-code\n\nConversion Aborted.\n"},
      // No step between the pixels, or one that runs backwards outside the work.
      {"--dimension=3", "Warning: Tool Diameter must be smaller than the Dimension\n\nConversion Aborted.\n"},
      {"--tool-diameter=3,175",
       "lithophane-gcode: warning: --tool-diameter \"3,175\" read as 3175\n"
       "Warning: Tool Diameter must be smaller than the Dimension\n\nConversion Aborted.\n"},
  };
  for (const auto& [arg, err] : cases) {
    const CliResult r = Run({arg});
    EXPECT_EQ(r.exitCode, 1) << arg;
    EXPECT_EQ(r.err, err);
    EXPECT_NE(r.out.find("Conversion Aborted\n"), std::string::npos) << arg;
    EXPECT_FALSE(FileExists(output)) << arg;
  }
  const CliResult zero = Run({"--clearance=0"});
  EXPECT_EQ(zero.exitCode, 0) << zero.err;
  EXPECT_NE(ReadFile(output).find("\r\nG0 Z0.0000\r\n"), std::string::npos);
}

}  // namespace
