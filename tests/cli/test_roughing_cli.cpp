// The command line's roughing: both programs written beside each other,
// the time of both, and the refusals before any work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

// A 30 x 20 picture with a deep basin the roughing cutter fits in.
std::string ReliefBitmap() {
  litho::PictureRaster picture;
  picture.width = 30;
  picture.height = 20;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // The basin is columns 8 to 21 and rows 6 to 19, so it is 14 pixels each way and open at the
      // picture's last row. Elsewhere the sine gives 28 to 228, for example 128 at x = 0 and 227
      // at x = 4, so the clamp is only a guard that keeps the grey above black and within a byte.
      const int grey = x >= 8 && x < 22 && y >= 6 ? 255 : std::clamp(int(128 + 100 * std::sin(0.4 * x)), 1, 255);
      picture.pixels.push_back(litho::MakeColour(uint8_t(grey), uint8_t(grey), uint8_t(grey)));
    }
  }
  // The bytes are copied by range, not as a C string, because a bitmap contains zero bytes that
  // would end the text early.
  const Bytes bytes = Bitmap24(picture);
  return std::string(bytes.begin(), bytes.end());
}

// Hands the relief to the base fixture, whose folder is ready by the time this constructor's body
// runs. The roughing name is spelt out here, so it must stay in step with the suffix the command
// line adds to the output's name; the tests use it both to read the program and to occupy its
// place.
class RoughingCli : public CliTest {
 protected:
  RoughingCli() : CliTest(ReliefBitmap()) { roughing = folder.File("out-roughing.nc"); }
  std::string roughing;
};

TEST_F(RoughingCli, WritesBothProgramsAndTimesBoth) {
  // The values fix the level count that is checked below: reaching Z -2.3 in cuts of at most 0.8
  // mm takes 2.3 / 0.8 = 2.875, so 3 levels.
  const CliResult r = Run({"--dimension=16", "--tool-diameter=1", "--cutter=ball", "--depth-of-cut=1",
                           "--rough-diameter=4", "--rough-stepover=1.5", "--rough-depth-of-cut=0.8",
                           "--stock-to-leave=0.2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string rough = ReadFile(roughing), finish = ReadFile(output);
  // Searching backwards from position 0 can match only at the start, so this line must open the
  // file, where the operator sees the order of the two programs.
  EXPECT_EQ(rough.rfind("(Lithophane Roughing Toolpath File. Run it before the finishing program.)\r\n", 0), 0u);
  for (const char* line : {"(Roughing Cutter: Flat End Mill, Diameter = 4 mm )\r\n",
                           "(Roughing Stepover = 1.5000 mm )\r\n",
                           "(Roughing Depth of Cut = 0.8000 mm, 3 Levels, the lowest at Z -2.3000)\r\n",
                           "(Stock to Leave over the surface = 0.2000 mm )\r\n", "(Level 3 of 3 at Z -2.3000)\r\n",
                           "\r\nM30\r\n"}) {
    EXPECT_NE(rough.find(line), std::string::npos) << line;
  }
  // The depth of cut is 1 mm and the roughing reaches Z -2.3, yet finishing is a single pass,
  // because the roughing has already taken away the stock that would call for more.
  EXPECT_NE(finish.find("(Roughed first with a 4 mm Flat End Mill: the surface in one pass)\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Roughing toolpath saved as " + roughing + ": run it first\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Machining time about "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" (roughing about "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", finishing about "), std::string::npos) << r.out;
}

std::string Extension(const std::string& kind) { return kind == "stl" ? ".stl" : ".png"; }

// The pictures and the solid of a run that writes both programs are made
// from its own moves: the same as those of a preview alone.
TEST_F(RoughingCli, ThePreviewOfTheRunIsThePreviewAlone) {
  const std::vector<std::string> options = {"--dimension=16", "--tool-diameter=1", "--cutter=ball",
                                            "--depth-of-cut=1", "--rough-diameter=4", "--rough-depth-of-cut=0.8"};
  // The tag goes into the names so that the two runs share one folder without the second being
  // refused for names the first has taken.
  auto files = [&](const std::string& tag) {
    std::vector<std::string> args = options;
    for (const char* kind : {"preview", "relief", "stl"}) {
      args.push_back(std::string("--") + kind + "=" + folder.File(tag + "." + kind + Extension(kind)));
    }
    return args;
  };
  ASSERT_EQ(Run(files("run")).exitCode, 0);
  std::vector<std::string> alone = files("alone");
  // Only the picture is added and no OUTPUT, so this run writes no program and has to work out the
  // moves for its pictures and solid alone.
  alone.push_back(picture);
  const CliResult r = RunGcodeCli(folder, alone);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* kind : {"preview", "relief", "stl"}) {
    const std::string name = std::string(".") + kind + Extension(kind);
    // Whole files are compared byte for byte, so even a small difference between the moves used by
    // the two runs fails.
    EXPECT_EQ(ReadFile(folder.File("run" + name)), ReadFile(folder.File("alone" + name))) << kind;
  }
}

TEST_F(RoughingCli, RefusedBeforeAnyWork) {
  struct Case {
    std::vector<std::string> args;
    const char* refusal;
  } cases[] = {
      {{"--rough-diameter=0"}, "Warning: Roughing Cutter Diameter must be a number greater than 0"},
      {{"--rough-diameter=-6"}, "Warning: Roughing Cutter Diameter must be"},
      {{"--rough-diameter=6", "--rough-stepover=7"}, "Warning: Roughing Stepover must be"},
      {{"--rough-diameter=6", "--rough-depth-of-cut=nothing"}, "Warning: Roughing Depth of Cut must be"},
      {{"--rough-diameter=6", "--stock-to-leave=-1"}, "Warning: Stock to Leave must be"},
  };
  // The faulty option is the last of its case, which is why the failure messages name the last
  // argument. The folder is shared by the cases, so neither program may be left behind by any of
  // them.
  for (const Case& c : cases) {
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(roughing));
  }
  // The roughing program's name taken: refused like the output's.
  WriteFile(roughing, "keep");
  const CliResult r = Run({"--rough-diameter=6"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Warning: An existing roughing file will get overwritten."), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // before any work
  EXPECT_EQ(ReadFile(roughing), "keep");
  EXPECT_FALSE(FileExists(output));
  // Without roughing, the name is nothing to the run.
  EXPECT_EQ(Run({}).exitCode, 0);
}

}  // namespace
