// The command-line generator end to end: the executable run on small
// bitmaps made here, its output files, texts and exit codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "golden.h"

using namespace litho::testing;

namespace {

// Black is the colour that leaves nothing to cut, used below for a picture with no other pixel.
constexpr uint32_t kBlack = 0x000000;

// The picture is the worked example's two-by-two bitmap, built here byte
// for byte.
using GcodeCli = CliTest;

// The other tests compare runs on the built picture with the worked example's stored program,
// which holds only while both bitmaps are the same bytes. If this test fails, look here before
// looking at the generator.
TEST_F(GcodeCli, ThePictureIsTheWorkedExamplesFile) {
  EXPECT_EQ(ReadFile(picture), ReadFile(GoldenPath("two_by_two.bmp")));
}

TEST_F(GcodeCli, WritesTheProgramAndReportsEachPhase) {
  const CliResult r = Run({"--tool-diameter=3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so an added, missing or reordered line fails. In the time, 0.16
  // m of rapids at 2000 mm/min take 4.8 s and the cutting about 9.5 s; with the 0.2 s for speed
  // changes that is about 14.5 s, shown as 14.
  EXPECT_EQ(r.out,
            "Checking max brightness values\nWriting toolpath\nSaving File\nClearing Memory\n"
            "Finished, 31 Lines of G Code saved.\n"
            // 14.28 s at the feeds (0.12 m at 400 and 800 mm/min, 0.16 m of
            // rapids at 2000), 0.2 s more to speed up and slow down.
            "Machining time about 14 s (1 pass, 31 lines, 0.1 m of cutting)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SameProgram(ReadFile(output), GoldenCaseNamed("two_by_two").Program()));
}

TEST_F(GcodeCli, WritesTheWorkedExamplesFromTheirSettingsFiles) {
  for (const GoldenCase& c : GoldenCases()) {
    if (c.decimalSeparator != '.') continue;  // the generator runs in the C locale here
    SCOPED_TRACE(c.name);
    const std::string out = folder.File(c.name + ".nc");
    // Each case brings its own picture and settings and gets an output named after it, so no case
    // meets another's file and is refused for overwriting it.
    const CliResult r = RunGcodeCli(folder, {"--settings", c.SettingsPath(), c.PicturePath(), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Finished, " + std::to_string(c.lines) + " Lines of G Code saved.\n"), std::string::npos);
    EXPECT_TRUE(SameProgram(ReadFile(out), c.Program()));
  }
}

TEST_F(GcodeCli, OptionsTakeFieldTextsAndFlags) {
  // Values are kept as typed: the diameter is empty and the feedrate has two letters O after the
  // 8. --height is a flag saying that the 50 of --dimension measures the height.
  const CliResult r = Run({"--tool-diameter", "", "--feedrate", "8OO", "--work-z=-1", "--dimension", "50", "--height",
                           "--no-rapid", "--inches"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  EXPECT_NE(file.find("(Cutter Diameter =  in )\r\n"), std::string::npos);
  EXPECT_NE(file.find("(Feedrate = 8OO in/min )\r\n"), std::string::npos);
  EXPECT_NE(file.find("(Z at top of Work = -1)\r\n"), std::string::npos);
  // The empty diameter takes nothing off the height, so the step is 50 / 2 = 25; a cutter of 6
  // would leave (50 - 6) / 2 = 22, as in the settings file test.
  EXPECT_NE(file.find("(Step Per Pixel = 25.0000 in )\r\n"), std::string::npos);  // height 50 over 2 rows
  EXPECT_NE(file.find("G17 G20 G90 G94\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nG1 X25.0000\r\n"), std::string::npos);  // the black run, not rapid
  // The header repeats 8OO, but the feed is worked out from the 8 before the letters: 4.00 is half
  // of it, as 400 is half of the default 800.
  EXPECT_NE(file.find("\r\nF4.00\r\n"), std::string::npos);
}

TEST_F(GcodeCli, DefaultsAreThoseOfAFirstStart) {
  ASSERT_EQ(Run({}).exitCode, 0);
  EXPECT_NE(ReadFile(output).find("(Cutter Diameter = 3.0 mm )\r\n"), std::string::npos);
}

TEST_F(GcodeCli, UsageErrorsExitWithTwo) {
  // In order: no files, no output, a file too many, an unknown option, an option whose value is
  // missing at the end, a flag given a value, and an unknown short option.
  const std::vector<std::vector<std::string>> cases = {
      {}, {picture}, {picture, output, "third"}, {"--bogus", picture, output}, {picture, output, "--feedrate"},
      {"--height=1", picture, output}, {"-x", picture, output},
  };
  for (const auto& args : cases) {
    const CliResult r = RunGcodeCli(folder, args);
    // The first case has no arguments, so args[0] may not be read for its label.
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: lithophane-gcode"), std::string::npos);
  }
  const CliResult help = RunGcodeCli(folder, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // help begins with the usage line. Help that was asked for goes to the standard output with exit
  // code 0; after an error the same text goes to the error output.
  EXPECT_EQ(help.out.rfind("usage: lithophane-gcode", 0), 0u);
  EXPECT_EQ(RunGcodeCli(folder, {"--version"}).out, "lithophane-gcode 1.0.0\n");
}

TEST_F(GcodeCli, RefusalsPrintTheRunsMessagesInOrder) {
  WriteFile(folder.File("existing.nc"), "old");
  WriteFile(folder.File("other.png"), "not a bitmap");
  WriteFile(folder.File("broken.bmp"), "BM broken");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The second case differs from the picture's name in case only, and still counts as the same
  // file. The fifth has two faults, a missing picture and an existing output, and only the picture
  // is reported, which fixes the order of the checks. A file named .png is read as PNG whatever it
  // holds.
  const std::vector<Case> cases = {
      {{"", output}, "Warning: Need two file names\n\nConversion Aborted.\n"},
      {{picture, folder.File("PICTURE.BMP")}, "Warning: Both file names the same\n\nConversion Aborted.\n"},
      {{picture, folder.File("existing.nc")},
       "Warning: An existing converted file will get overwritten.\n\nPlease delete file or change converted file "
       "name\n"},
      {{folder.File("missing.bmp"), folder.File("existing.nc")},
       "Warning: The picture file does not exist.\n\nPlease check\n"},
      {{folder.File("other.png"), output}, "Picture did not load: PNG: not a PNG file\n"},
      {{folder.File("broken.bmp"), output}, "Picture did not load: Windows bitmap: the file is truncated\n"},
      {{"--depth-of-cut=0", picture, output}, "Warning: Depth of Cut must not be zero\n\nConversion Aborted.\n"},
      {{"--depth=0", picture, output}, "Floating point division by zero\n"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunGcodeCli(folder, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(output)) << c.err;
  }
  // The refusals above must leave the old file's content alone, not merely report it.
  EXPECT_EQ(ReadFile(folder.File("existing.nc")), "old");
}

TEST_F(GcodeCli, AllBlackPictureExitsWithOneAndWritesNothing) {
  const std::string black = folder.File("black.bmp");
  WriteFile(black, Bitmap24(Picture({{kBlack, kBlack}})));
  const CliResult r = RunGcodeCli(folder, {black, output});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: Picture is all black.\n\nLithophane aborted\n");
  // The run goes through its phases and reports 0 lines before it fails, so the exit code, not
  // this text, tells a caller that there is no program.
  EXPECT_NE(r.out.find("Finished, 0 Lines of G Code saved.\n"), std::string::npos);
  EXPECT_FALSE(FileExists(output));
}

TEST_F(GcodeCli, AcceptsAJpegNamedWithACapitalExtension) {
  // A grey ramp made into a JPEG by libjpeg's own encoder.
  std::string ppm = "P6\n8 4\n255\n";
  // 32 pixels fill the 8 by 4 picture; three equal bytes make each one grey, from 0 up to 31 * 8 =
  // 248.
  for (int i = 0; i < 32; ++i) ppm += std::string(3, char(i * 8));
  WriteFile(folder.File("ramp.ppm"), ppm);
  const std::string jpeg = folder.File("ramp.JPG");
  // This needs the cjpeg program on the path. The quotes keep a folder name with spaces in one
  // piece.
  ASSERT_EQ(std::system(("cjpeg -quality 95 -outfile '" + jpeg + "' '" + folder.File("ramp.ppm") + "'").c_str()), 0);
  const CliResult r = RunGcodeCli(folder, {jpeg, output});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Finished, "), std::string::npos);
  EXPECT_NE(ReadFile(output).find("(Picture Size = 8W, 4H Pixels)\r\n"), std::string::npos);
}

TEST_F(GcodeCli, SettingsFileGivesTheDefaultsAndOptionsWin) {
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings,
            "[Lithophane]\r\ntoolD=6\r\nfeedrate=1200\r\nSize=50\r\nWidth=0\r\nAllowRapidTraverse=0\r\nUnits=1\r\n");
  const CliResult r = Run({"--settings", settings, "--feedrate=900"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  EXPECT_NE(file.find("(Cutter Diameter = 6 in )\r\n"), std::string::npos);
  EXPECT_NE(file.find("(Feedrate = 900 in/min )\r\n"), std::string::npos);
  EXPECT_NE(file.find("(Step Per Pixel = 22.0000 in )\r\n"), std::string::npos);  // (50 - 6) over 2 rows
  // Each search gives the first match, so they agree when the first rapid X move is the one to the
  // start. That point lies half the cutter's width inside the picture: 6 / 2 = 3 and 50 - 3 = 47.
  EXPECT_EQ(file.find("\r\nG0 X"), file.find("\r\nG0 X3.0000 Y47.0000\r\n"));  // only the start is rapid

  // The first run has already written the usual output, so this one gets a name of its own to show
  // that nothing is made.
  const CliResult missing =
      RunGcodeCli(folder, {"--settings=" + folder.File("none.ini"), picture, folder.File("b.nc")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(folder.File("none.ini")), std::string::npos);
  EXPECT_FALSE(FileExists(folder.File("b.nc")));
}

// A picture (or any file that is not text) given for the settings is said
// not to be one, rather than read as a file without settings.
TEST_F(GcodeCli, APictureGivenForTheSettingsIsRefused) {
  const std::string png = folder.File("photo.png");
  // The length is given because the text holds zero bytes; without it the string would end after
  // the first 8 of its 16 bytes.
  WriteFile(png, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  for (const std::string& settings : {png, picture}) {
    const CliResult r = Run({"--settings=" + settings});
    EXPECT_EQ(r.exitCode, 1) << settings;
    EXPECT_EQ(r.err, "lithophane-gcode: " + settings + " is not a settings file: it is not text\n");
    EXPECT_FALSE(FileExists(output));
  }
}

}  // namespace
