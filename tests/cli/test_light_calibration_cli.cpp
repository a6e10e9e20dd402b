// The command line's light calibration: the strip's program, the fit of
// the transmittance and the tone controls, end to end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

using LightCalibrationCli = CliTest;

TEST_F(LightCalibrationCli, StripProgramIsWrittenAndNeverReplacesAFile) {
  // A strip takes no picture, so the command is spelled out with the output alone. The 50 is
  // shared by 5 cells of 10 each, and a depth of 2 at 1 per cut needs two passes, hence the line
  // about going back and the final Z-2.0000 below.
  CliResult r = RunGcodeCli(folder, {"--calibration-strip", "--strip-steps=5", "--dimension=50", "--tool-diameter=3",
                                     "--cutter=flat", "--depth=2", "--depth-of-cut=1", "--inches", output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Finished, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Machining time about"), std::string::npos) << r.out;
  const std::string file = ReadFile(output);
  // The cells go down in equal steps over the whole depth: 2 / (5 - 1) = 0.5 each. Cell 3 is two
  // steps down, 2.0315 - 1 = 1.0315, and the last keeps 0.0315 of stock.
  for (const char* line : {"(Compensated for a Flat End Cutter)\r\n",
                           "(Calibration Strip of 5 Cells, each 10.0000 in square, from Stock 2.0315 in thick)\r\n",
                           "(Cell 1 Thickness = 2.0315 in )\r\n", "(Cell 3 Thickness = 1.0315 in )\r\n",
                           "(Cell 5 Thickness = 0.0315 in )\r\n", "G17 G20 G90 G94\r\n",
                           "(Go back to beginning for next pass)\r\n", "Z-2.0000\r\n", "M30\r\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line;
  }
  // An existing file is refused and kept as it was.
  r = RunGcodeCli(folder, {"--calibration-strip", output});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("An existing converted file will get overwritten"), std::string::npos) << r.err;
  // Comparing with the first strip's text shows that the refused run did not touch the file.
  EXPECT_EQ(ReadFile(output), file);
}

TEST_F(LightCalibrationCli, StripAndFitUsageAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"--calibration-strip"}, 2, "--calibration-strip needs OUTPUT alone"},
      {{"--calibration-strip", "a.bmp", "b.nc"}, 2, "--calibration-strip needs OUTPUT alone"},
      {{"--fit-light=x.png", "b.nc"}, 2, "--fit-light takes no other file"},
      {{"--calibration-strip", "--strip-steps=21", "strip.nc"}, 1, "Warning: Strip Steps must be a whole number"},
      {{"--fit-light=photo.gif"}, 1, "must end in .png, .jpg or .jpeg"},
      {{"--fit-light=missing.png"}, 1, "missing.png"},
  };
  // The loop changes the arguments, so the cases are not const.
  for (Case& c : cases) {
    for (std::string& a : c.args) {
      // Plain file names are moved into the test's folder. Arguments starting with a dash stay as
      // they are, so the names inside --fit-light are looked up from the working directory.
      // "--calibration-strip" has no dot and starts with a dash, so it is left alone on both
      // counts.
      if (a.find('.') != std::string::npos && a[0] != '-') a = folder.File(a);
    }
    const CliResult r = RunGcodeCli(folder, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // 21 steps are refused before anything is written.
  EXPECT_FALSE(FileExists(folder.File("strip.nc")));
}

TEST_F(LightCalibrationCli, FitFromMeterReadingsPrintsTheOption) {
  std::string csv;
  for (int k = 0; k < 10; ++k) {
    // Ten thicknesses in nine equal steps, from 3.3 mm down to 0.8 mm.
    const double mm = 3.3 - 2.5 * k / 9;
    char line[64];
    // The readings follow the law being fitted exactly: each mm of stock passes 0.47 of the light.
    // The factor 0.9 stands for the lamp and meter, and must drop out of the result.
    std::snprintf(line, sizeof line, "%.6f,%.8f\n", mm, 0.9 * std::pow(0.47, mm));
    csv += line;
  }
  WriteFile(folder.File("meter.csv"), csv);
  CliResult r = RunGcodeCli(folder, {"--fit-light=" + folder.File("meter.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Transmittance = 0.47 per mm\n"), std::string::npos) << r.out;
  // The contrast follows from the fit and the range of the readings: 0.47 to the power -2.5 is
  // about 6.60.
  EXPECT_NE(r.out.find("Contrast the stock can show = 6.60 : 1 (over 2.5 mm of depth)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Use: --transmittance=0.47\n"), std::string::npos) << r.out;
  // Readings whose light rises with the thickness: exit 1, the problem named.
  WriteFile(folder.File("rising.csv"), "1,10\n2,20\n3,30\n");
  r = RunGcodeCli(folder, {"--fit-light=" + folder.File("rising.csv")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("The light does not fall as the stock gets thicker"), std::string::npos) << r.err;
  // A failed fit prints nothing on the standard output, so no transmittance can be taken from it
  // by mistake.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(LightCalibrationCli, ToneControlsReachTheProgram) {
  // The negative brightness is joined to its option by the equals sign, and the header must show
  // it with its sign.
  CliResult r = Run({"--tone=light", "--gamma=1.8", "--contrast=1.2", "--brightness=-0.05"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  for (const char* line : {"(Gamma of the Picture's Brightness = 1.8)\r\n",
                           "(Picture's Brightness adjusted: Contrast = 1.2, Brightness = -0.05)\r\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line;
  }
  // The first run's program must go, or the last check would find it and the new run would meet an
  // existing output.
  std::remove(output.c_str());
  // Gamma 0 is a readable number outside the allowed range, so it ends with 1 and a warning, like
  // the other refused values.
  r = Run({"--tone=light", "--gamma=0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Warning: Gamma must be a number"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(output));
}

}  // namespace
