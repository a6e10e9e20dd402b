// lithophane-gcode --grbl-settings: the machining time with a GRBL `$$`
// listing's own axis limits, from the command line or the settings file's
// GrblSettings; a listing that does not read refused before any file is
// made; and the reference programs timed by GRBL's own planner.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "machine/grbl_settings.h"
#include "machine/machining_time.h"

using namespace litho::testing;

namespace {

const std::string kFixtures = std::string(LITHO_TEST_SOURCE_DIR) + "/cli/fixtures/machining-time/";

// A `$$` listing with the same rate on every axis and the given
// accelerations and junction deviation, as GRBL 1.1 writes it.
std::string Listing(double rate, const double (&acceleration)[3], double deviation = 0.01) {
  std::ostringstream s;
  s << "$0=10\r\n$11=" << deviation << "\r\n$13=0\r\n$100=250.000\r\n$101=250.000\r\n$102=250.000\r\n";
  for (int a = 0; a < 3; ++a) s << "$11" << a << "=" << rate << "\r\n";
  for (int a = 0; a < 3; ++a) s << "$12" << a << "=" << acceleration[a] << "\r\n";
  s << "$130=200.000\r\nok\r\n";
  return s.str();
}

std::string TimeLineOf(const CliResult& r) {
  const size_t start = r.out.rfind("Machining time");
  return start == std::string::npos ? "no time in: " + r.out : r.out.substr(start);
}

// The seconds of "Machining time about 2 h 9 min (...)".
double SecondsShown(const std::string& line) {
  std::istringstream words(line.substr(line.find("about ") + 6));
  double seconds = 0, number;
  std::string unit;
  while (words >> number >> unit) seconds += number * (unit == "h" ? 3600 : unit == "min" ? 60 : 1);
  return seconds;
}

class CliGrblSettings : public CliTest {
 protected:
  CliResult RunFresh(std::vector<std::string> args) {
    std::remove(output.c_str());
    return Run(std::move(args));
  }
};

TEST_F(CliGrblSettings, TheListingTimesTheRunAndTheLineNamesIt) {
  const std::string listing = folder.File("mill.txt");
  WriteFile(listing, Listing(2000, {500, 500, 500}));
  const CliResult plain = RunFresh({});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string program = ReadFile(output);
  const CliResult r = RunFresh({"--grbl-settings=" + listing});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The program is the same; the default machine's numbers give the same time.
  EXPECT_EQ(ReadFile(output), program);
  const std::string line = TimeLineOf(plain);
  EXPECT_EQ(TimeLineOf(r), line.substr(0, line.size() - 1) + " with the GRBL settings of " + listing +
                               " (max rates X 2000, Y 2000, Z 2000 mm/min, accelerations X 500, Y 500, Z 500 "
                               "mm/s^2, junction deviation 0.01 mm)\n");
  // A slow Z takes longer; the settings file's key does as the option does,
  // and the command line's machine wins over the file's listing.
  const std::string slow = folder.File("slow.txt");
  WriteFile(slow, Listing(2000, {500, 500, 5}));
  const CliResult slowZ = RunFresh({"--grbl-settings", slow});
  ASSERT_EQ(slowZ.exitCode, 0) << slowZ.err;
  EXPECT_GT(SecondsShown(TimeLineOf(slowZ)), SecondsShown(line) + 5);
  const std::string ini = folder.File("Data.ini");
  WriteFile(ini, "[Toolpath Options]\r\nGrblSettings=" + slow + "\r\n");
  EXPECT_EQ(TimeLineOf(RunFresh({"--settings=" + ini})), TimeLineOf(slowZ));
  EXPECT_EQ(TimeLineOf(RunFresh({"--settings=" + ini, "--acceleration=500"})), line);
  EXPECT_EQ(TimeLineOf(RunFresh({"--settings=" + ini, "--grbl-settings=" + listing})), TimeLineOf(r));
  // An inch job is told in inches.
  const std::string inch = TimeLineOf(RunFresh({"--inches", "--grbl-settings=" + listing}));
  EXPECT_NE(inch.find("(max rates X 78.7402, Y 78.7402, Z 78.7402 in/min, accelerations X 19.685, Y 19.685, "
                      "Z 19.685 in/s^2, junction deviation 0.000393701 in)\n"),
            std::string::npos)
      << inch;
}

TEST_F(CliGrblSettings, AListingThatDoesNotReadIsRefusedBeforeAnyFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> extra;
    int exitCode;
    std::string error;  // after "lithophane-gcode: "
  };
  const std::string bad = folder.File("bad.txt");
  const std::vector<Case> cases = {
      {"$11=0.01\n$110=2000\n$111=fast\n", {}, 1,
       "GRBL settings file " + bad + ", line 3: \"$111=fast\": the Y max rate must be a positive number\n"},
      {"$11=0.01\n", {}, 1,
       "GRBL settings file " + bad + " lacks $110 (X max rate), $111 (Y max rate), $112 (Z max rate), $120 "
       "(X acceleration), $121 (Y acceleration), $122 (Z acceleration): is it the whole listing of GRBL's $$?\n"},
      {std::string("\x89PNG\r\n\x1a\n", 8), {}, 1, "GRBL settings file " + bad + " is not a text file\n"},
      {Listing(2000, {500, 500, 500}), {"--rapid-rate=3000"}, 2,
       "--grbl-settings gives the machine's rates and accelerations: leave out --rapid-rate and --acceleration\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFile(bad, c.bytes);
    std::vector<std::string> args = c.extra;
    args.push_back("--grbl-settings=" + bad);
    const CliResult r = RunFresh(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "lithophane-gcode: " + c.error);
    EXPECT_FALSE(FileExists(output));
  }
  const CliResult empty = RunFresh({"--grbl-settings="});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_EQ(empty.err.rfind("lithophane-gcode: --grbl-settings needs a file name\n", 0), 0u) << empty.err;
}

// GRBL 1.1h's planner timed these programs with every axis at 2000 mm/min
// and 50, 500 or 2000 mm/s^2, junction deviation 0.01 mm: the listing's
// limits give the same times as the single rate's, within 0.1 % of the
// planner's.
TEST(GrblSettingsAgainstGrbl, TheReferenceProgramsWithinATenthOfAPercent) {
  struct Reference {
    const char* picture;
    double planner[3];
  };
  const Reference references[] = {
      {"portrait.bmp", {19305.61, 7729.43, 6575.45}},
      {"ramp-frame.bmp", {1917.78, 1631.89, 1604.69}},
      {"stripes.bmp", {5005.34, 2211.39, 2079.09}},
  };
  const double accelerations[3] = {50, 500, 2000};
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.picture);
    TempFolder folder;
    const std::string output = folder.File("out.nc"), listing = folder.File("grbl.txt");
    WriteFile(listing, Listing(2000, {500, 500, 500}));
    const CliResult r =
        RunGcodeCli(folder, {"--depth-of-cut=1.25", "--grbl-settings=" + listing, kFixtures + ref.picture, output});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line shows minutes.
    EXPECT_NEAR(SecondsShown(TimeLineOf(r)), ref.planner[1], 31) << r.out;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(accelerations[i]);
      const double a = accelerations[i];
      litho::MachineLimits machine;
      litho::ApplyGrblSettings(litho::ParseGrblSettings(Listing(2000, {a, a, a}), "grbl.txt"), machine);
      const double seconds = litho::EstimateMachiningTimeOfFile(output, machine).seconds;
      EXPECT_NEAR(seconds, ref.planner[i], 0.001 * ref.planner[i]);
    }
  }
}

}  // namespace
