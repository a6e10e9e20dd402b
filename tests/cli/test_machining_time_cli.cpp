// The machining time on the command line, and the estimate against the
// times GRBL 1.1's own planner gives for the programs of three pictures.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "machine/machining_time.h"

using namespace litho::testing;

namespace {

const std::string kFixtures = std::string(LITHO_TEST_SOURCE_DIR) + "/cli/fixtures/machining-time/";

using CliMachiningTime = CliTest;

// The last line of the standard output.
std::string LastLine(const std::string& out) {
  const size_t end = out.size() - (out.empty() || out.back() != '\n' ? 0 : 1);
  const size_t start = out.rfind('\n', end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The seconds of "Machining time about 2 h 9 min (...)", "... 14 s (...)".
double SecondsShown(const std::string& line) {
  std::istringstream words(line.substr(line.find("about ") + 6));
  double seconds = 0, number;
  std::string unit;
  while (words >> number >> unit) seconds += number * (unit == "h" ? 3600 : unit == "min" ? 60 : 1);
  return seconds;
}

TEST_F(CliMachiningTime, TheRapidRateAndAccelerationAreInTheJobsUnits) {
  // The 2 x 2 picture's program, 100 mm or 100 in wide: the defaults are
  // 2000 mm/min and 500 mm/s^2 in either units. Shown in seconds for the
  // millimetre program, in minutes for the inch one (its feeds held to the
  // rapid rate).
  struct Case {
    std::vector<std::string> args, sameAs;
  };
  const std::vector<Case> same = {
      {{"--rapid-rate=2000", "--acceleration=500"}, {}},
      {{"--inches", "--rapid-rate=78.74015748", "--acceleration=19.68503937"}, {"--inches"}},
  };
  auto lineOf = [&](const std::vector<std::string>& args) {
    std::remove(output.c_str());
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return LastLine(r.out);
  };
  for (const Case& c : same) EXPECT_EQ(lineOf(c.args), lineOf(c.sameAs)) << c.args[0];

  const double mm = SecondsShown(lineOf({}));
  EXPECT_GT(SecondsShown(lineOf({"--acceleration=5"})), mm + 5);
  EXPECT_LT(SecondsShown(lineOf({"--rapid-rate=4000"})), mm - 1.5);
  const std::string inch = lineOf({"--inches"});
  EXPECT_NE(inch.find(" ft of cutting)"), std::string::npos) << inch;
  EXPECT_GT(SecondsShown(lineOf({"--inches", "--acceleration=0.01"})), SecondsShown(inch) + 60);
  EXPECT_LT(SecondsShown(lineOf({"--inches", "--rapid-rate=157.48"})), SecondsShown(inch) - 60);
}

TEST_F(CliMachiningTime, RefusesMachineNumbersThatAreNotPositive) {
  for (const char* arg : {"--rapid-rate=0", "--rapid-rate=-2000", "--acceleration=fast", "--acceleration=",
                          "--acceleration=1e400"}) {
    const CliResult r = Run({arg});
    EXPECT_EQ(r.exitCode, 2) << arg;
    const std::string option = std::string(arg).substr(0, std::string(arg).find('='));
    EXPECT_EQ(r.err.rfind("lithophane-gcode: " + option + " needs a positive number\n", 0), 0u) << r.err;
    EXPECT_FALSE(FileExists(output)) << arg;
  }
}

// GRBL 1.1h's parser and planner, compiled on a PC, timed these programs
// (`--depth-of-cut=1.25`, defaults otherwise; every axis 2000 mm/min, 250
// steps/mm, junction deviation 0.01 mm) block by block. The portrait is
// kept as an 8-bit grey bitmap: the same pixels, the same program.
TEST(MachiningTimeAgainstGrbl, WithinTenPercentOfItsPlannerAtEachAcceleration) {
  struct Reference {
    const char* picture;
    uint64_t lines;
    double atProgrammedFeeds;
    double planner[3];  // at 50, 500 and 2000 mm/s^2
  };
  const Reference references[] = {
      {"portrait.bmp", 312103, 6502.78, {19305.61, 7729.43, 6575.45}},
      {"ramp-frame.bmp", 29422, 1600.24, {1917.78, 1631.89, 1604.69}},
      {"stripes.bmp", 20030, 2075.46, {5005.34, 2211.39, 2079.09}},
  };
  const double accelerations[3] = {50, 500, 2000};
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.picture);
    TempFolder folder;
    const std::string output = folder.File("out.nc");
    const CliResult r = RunGcodeCli(folder, {"--depth-of-cut=1.25", kFixtures + ref.picture, output});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line printed is the estimate at the default 500 mm/s^2, in minutes.
    EXPECT_NEAR(SecondsShown(LastLine(r.out)), ref.planner[1], 31) << r.out;
    for (int i = 0; i < 3; ++i) {
      litho::MachineLimits machine;
      machine.acceleration = accelerations[i];
      const litho::MachiningTime t = litho::EstimateMachiningTimeOfFile(output, machine);
      SCOPED_TRACE(accelerations[i]);
      EXPECT_EQ(t.lines, ref.lines);
      EXPECT_EQ(t.passes, 2);
      EXPECT_NEAR(t.secondsAtProgrammedFeeds, ref.atProgrammedFeeds, 0.001 * ref.atProgrammedFeeds);
      EXPECT_NEAR(t.seconds, ref.planner[i], 0.10 * ref.planner[i]);
      // The model is GRBL's own planner, so it comes far closer than the
      // goal; a drift shows here first.
      EXPECT_NEAR(t.seconds, ref.planner[i], 0.001 * ref.planner[i]);
    }
  }
}

}  // namespace
