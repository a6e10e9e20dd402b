// The command line's tapered cutter and scallop height: what reaches the
// program, the refusals, the usage errors and the settings file's keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

using TaperedScallopCli = CliTest;

// Checks the tapered cutter and the scallop height through the comments in the program written, or
// through the exit code and message when no program may appear. Values come from the command line
// in most tests and from a settings file in the last. This line is what both routes must produce
// for the same cutter, so the tests share it. A bad value exits with 1 and a bad combination or
// unknown cutter name with 2, and in those cases the output must not exist.
const char* const kTaperedLine =
    "(Compensated for a Tapered Ball End Cutter, Tip Radius = 0.25 mm, Taper Angle = 6.2 degrees per side)\r\n";

TEST_F(TaperedScallopCli, OptionsReachTheProgram) {
  const CliResult r = Run({"--tool-diameter=3.175", "--cutter=tapered", "--tip-radius=0.25", "--taper-angle", "6.2",
                           "--scallop=0.005"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  // The picture's own step is coarser than the 0.0995 mm the scallop gives.
  for (const char* line :
       {"(Stepover = 0.0995 mm from a Scallop Height of 0.005 mm, not used: no larger than the Step Per Pixel)\r\n",
        kTaperedLine}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  }
}

// Several cases sit near or on a limit of the default 3 mm cutter. A tip radius of 1.6 is just
// over half the shank, and a scallop of 1.5 equals the ball's radius, which is refused because it
// must be less. A scallop without a cutter option is refused too, so the default cutter is not one
// of the three kinds that allow it.
TEST_F(TaperedScallopCli, ValuesItCannotWorkWithAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--cutter=tapered", "--taper-angle=6.2"}, "Warning: Tip Radius must be a number greater than 0"},
      {{"--cutter=tapered", "--tip-radius=1.6", "--taper-angle=6.2"}, "Warning: Tip Radius must be"},  // shank 3
      {{"--cutter=tapered", "--tip-radius=0.25", "--taper-angle=45"}, "Warning: Taper Angle must be"},
      {{"--cutter=tapered", "--tip-radius=0.25"}, "Warning: Taper Angle must be"},
      {{"--cutter=flat", "--scallop=0.01"}, "Warning: Scallop Height needs a ball, tapered or V cutter"},
      {{"--scallop=0.01"}, "Warning: Scallop Height needs a ball, tapered or V cutter"},
      {{"--cutter=ball", "--scallop=0"}, "Warning: Scallop Height must be a number greater than 0"},
      {{"--cutter=ball", "--scallop=1.5"}, "Warning: Scallop Height must be less than the radius of the cutter's ball"},
      {{"--cutter=vee", "--scallop=2"}, "Warning: Scallop Height must be less than the height of the V cutter's point"},
  };
  for (const Case& c : cases) {
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << ": " << r.err;
    EXPECT_FALSE(FileExists(output)) << c.args.back();
  }
}

TEST_F(TaperedScallopCli, ScallopWithStepoverIsAUsageError) {
  // The conflict is tried in both orders and both spellings, so it cannot depend on which option
  // is read first. The third set is another kind of usage error, a cutter name that is not known.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--scallop=0.01", "--stepover=1"},
                                               std::vector<std::string>{"--stepover", "1", "--scallop", "0.01"},
                                               std::vector<std::string>{"--cutter=tapered-ball"}}) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("usage: lithophane-gcode"), std::string::npos) << args[0];
    EXPECT_FALSE(FileExists(output)) << args[0];
  }
  // The loop's checks would pass for any usage error, so a further run makes sure that the message
  // names the actual conflict.
  EXPECT_NE(Run({"--scallop=0.01", "--stepover=1"}).err.find("--scallop and --stepover cannot be given together"),
            std::string::npos);
}

// The settings file's keys: a scallop height there stands over its
// stepover, and a stepover on the command line over its scallop height.
TEST_F(TaperedScallopCli, SettingsFileKeysAndTheCommandLineWins) {
  const std::string settings = folder.File("Data.ini");
  // Stepover and Scallop stand together here, a pair that is a usage error on the command line. In
  // the file it is accepted, and the scallop height is expected to win.
  WriteFile(settings,
            "[Lithophane]\r\ntoolD=3.175\r\n[Toolpath Options]\r\nCutter=tapered\r\nTipRadius=0.25\r\n"
            "TaperAngle=6.2\r\nStepover=2\r\nScallop=0.005\r\n");
  ASSERT_EQ(Run({"--settings=" + settings}).exitCode, 0);
  std::string file = ReadFile(output);
  EXPECT_NE(file.find(kTaperedLine), std::string::npos) << file;
  EXPECT_NE(file.find("(Stepover = 0.0995 mm from a Scallop Height of 0.005 mm,"), std::string::npos) << file;

  // The first run's program has to go, since an output that already exists would be refused.
  std::remove(output.c_str());
  ASSERT_EQ(Run({"--settings=" + settings, "--stepover=3"}).exitCode, 0);
  file = ReadFile(output);
  // Looking for the bare word covers the whole program: the file's scallop height must leave no
  // trace, not even a note that it was set aside.
  EXPECT_EQ(file.find("Scallop"), std::string::npos) << file;
  // The value 3 differs from the file's 2, so this also proves that the step came from the command
  // line and not from the file's own Stepover once the scallop was dropped.
  EXPECT_NE(file.find("(Stepover = 3 mm"), std::string::npos) << file;
}

}  // namespace
