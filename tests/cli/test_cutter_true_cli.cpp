// The command-line generator's cutter-true options: their words, their
// refusals, and the settings file's section for them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

using CutterTrueCli = CliTest;

// Each option is run alone, so one bad word is enough to stop the run. The words are matched by
// case: "Ball" is refused here, while OptionsReachTheProgram passes with "ball". "--tone" lacks
// its word, and "--spindle-on" is a flag that takes no value. Exit code 2 marks a command line
// that cannot be read, as against 1 for a readable value that is refused.
TEST_F(CutterTrueCli, UnknownCutterOrToneIsAUsageError) {
  for (const char* option : {"--cutter=round", "--cutter=Ball", "--tone=dark", "--tone", "--spindle-on=1"}) {
    const CliResult r = Run({option});
    EXPECT_EQ(r.exitCode, 2) << option;
    EXPECT_NE(r.err.find("usage: lithophane-gcode"), std::string::npos) << option;
    EXPECT_FALSE(FileExists(output)) << option;
  }
}

// The option and its form are right here but the number is not, so the run ends with 1 and a
// warning in place of the usage text. A vee of 180 degrees would be flat, with no point.
TEST_F(CutterTrueCli, BadValuesAreRefused) {
  const CliResult r = Run({"--cutter=vee", "--vee-angle=180"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Warning: V Cutter Angle must be"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(output));
}

TEST_F(CutterTrueCli, OptionsReachTheProgram) {
  // No --spindle-delay is given, so the G4 P3 expected below is the default wait of 3 seconds.
  const CliResult r = Run(
      {"--cutter=ball", "--tone=light", "--stock-thickness=4", "--transmittance=0.3", "--stepover=1", "--spindle-on"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  // The picture's own step is coarser than 1 mm: the stepover is not used.
  for (const char* line : {"(Stepover = 1 mm, not used: no larger than the Step Per Pixel)\r\n",
                           "(Compensated for a Ball End Cutter)\r\n",
                           "(Tone Curve for Light, Stock Thickness = 4.0000 mm )\r\n",
                           "(Light passed by 1 mm of Stock = 0.3)\r\n", "T0 S1000\r\nM3\r\n", "M5\r\nM30\r\n",
                           "M3\r\n(Wait for the spindle to come up to speed)\r\nG4 P3\r\n"}) {
    // Each text is looked for on its own, so the order of the list is not checked. Order matters
    // only inside an entry: M3 must directly follow the tool and speed line, and M5 must come
    // directly before M30.
    EXPECT_NE(file.find(line), std::string::npos) << line;
  }
}

// The wait after M3: seconds from the command line or the settings file;
// 0 writes none; a value that is not a number of seconds is refused.
TEST_F(CutterTrueCli, SpindleDelayIsAWaitAfterM3) {
  const std::string settings = folder.File("Data.ini");
  // The file turns the spindle on with a wait of 0, so the case with only --settings expects no
  // G4, and the one adding --spindle-delay=2 shows the option replacing that 0.
  WriteFile(settings, "[Toolpath Options]\r\nSpindleOn=1\r\nSpindleDelay=0\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* expected;  // nullptr: no wait
  } cases[] = {
      {{"--spindle-on", "--spindle-delay=1.5"}, "M3\r\n(Wait for the spindle to come up to speed)\r\nG4 P1.5\r\n"},
      {{"--spindle-on", "--spindle-delay", "12.25"}, "\r\nG4 P12.25\r\n"},
      {{"--settings=" + settings}, nullptr},
      {{"--settings=" + settings, "--spindle-delay=2"}, "\r\nG4 P2\r\n"},
      {{"--spindle-delay=2"}, nullptr},  // no spindle commands, no wait
  };
  for (const Case& c : cases) {
    // An output file that already exists is refused, so the program of the case before has to go
    // first.
    std::remove(output.c_str());
    ASSERT_EQ(Run(c.args).exitCode, 0) << c.args[0];
    const std::string file = ReadFile(output);
    if (c.expected) {
      EXPECT_NE(file.find(c.expected), std::string::npos) << c.args.back();
    } else {
      // The bare word is searched for, so a wait of any length, anywhere in the program, fails the
      // case.
      EXPECT_EQ(file.find("G4"), std::string::npos) << c.args.back();
    }
  }
  // A negative number, a word, and a number one second over an hour: the wait has an upper bound
  // as well as a lower one.
  for (const char* bad : {"--spindle-delay=-1", "--spindle-delay=soon", "--spindle-delay=3601"}) {
    std::remove(output.c_str());
    const CliResult r = Run({"--spindle-on", bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_NE(r.err.find("Spindle Delay must be a number of seconds"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(output));
  }
}

TEST_F(CutterTrueCli, SettingsFileSectionIsReadAndTheCommandLineWins) {
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings,
            "[Lithophane]\r\ntoolD=3\r\n[Toolpath Options]\r\nCutter=vee\r\nVeeAngle=60\r\nSpindleOn=1\r\n"
            "Tone=linear\r\n");
  // The first run takes everything from the file, and its results are what the second run must
  // undo.
  ASSERT_EQ(Run({"--settings=" + settings}).exitCode, 0);
  std::string file = ReadFile(output);
  EXPECT_NE(file.find("(Compensated for a V Cutter of 60 degrees)\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nM3\r\n"), std::string::npos);

  std::remove(output.c_str());
  // Both options contradict the file, which still holds Cutter=vee and SpindleOn=1;
  // --no-spindle-on is the only way used here to turn off a flag the file has set.
  ASSERT_EQ(Run({"--settings=" + settings, "--cutter=none", "--no-spindle-on"}).exitCode, 0);
  file = ReadFile(output);
  EXPECT_EQ(file.find("Compensated"), std::string::npos);
  EXPECT_EQ(file.find("\r\nM3\r\n"), std::string::npos);

  std::remove(output.c_str());
  // The same bad word as --cutter=round, but from the file it ends with 1, not 2: the command line
  // itself was well formed. The message quotes the word so that it can be found in the file.
  WriteFile(settings, "[Toolpath Options]\r\nCutter=round\r\n");
  const CliResult bad = Run({"--settings=" + settings});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Cutter \"round\""), std::string::npos) << bad.err;
  EXPECT_FALSE(FileExists(output));
}

}  // namespace
