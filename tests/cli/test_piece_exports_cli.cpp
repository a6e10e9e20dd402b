// The files made beside the program from the command line: --stl, the
// 16-bit --heightmap and the --cut-out program, and their refusals.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

// Runs the command line on a picture of 3 x 2 pixels and judges it by exit code, messages and what
// the folder then holds. The fixture writes the picture but only names the output, so a test
// starts with one file and a free name for the program. The first test makes the extra files
// together, then repeats the run with fewer outputs to show that asking for one does not change
// the bytes of another. The second occupies some names beforehand and expects a refused run to
// leave the folder's list as it was.
class CliPieceExports : public ::testing::Test {
 protected:
  CliPieceExports() {
    picture = folder.File("picture.bmp");
    WriteFile(picture, Bitmap24(Picture({{0x000000, 0x808080, 0xFFFFFF}, {0x404040, 0xFFFFFF, 0x000000}})));
    output = folder.File("out.nc");
  }
  TempFolder folder;
  std::string picture, output;
};

// A binary STL is an 80-byte header, a 4-byte little-endian count and 50 bytes for each triangle.
// The copy takes the count in the host's byte order, so it needs a little-endian machine. A file
// under 84 bytes gives 0, and the caller's size check then fails instead of reading past the end.
uint32_t StlTriangles(const std::string& bytes) {
  uint32_t count = 0;
  if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
  return count;
}

// Every file asked for, written after the program; the STL and the
// heightmap without a program too; nothing more with every option off.
TEST_F(CliPieceExports, WritesEveryFileAskedFor) {
  const std::string stl = folder.File("piece.stl"), map = folder.File("map.png");
  // The heightmap's name is a separate argument here and follows an equals sign in the run without
  // OUTPUT, so both spellings are exercised.
  CliResult r = RunGcodeCli(folder, {"--dimension=13", "--stl=" + stl, "--heightmap", map, "--cut-out", "--tabs=2",
                                     picture, output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Cut-out written to " + folder.File("out-cutout.nc")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Heightmap written to " + map + " (3x2 pixels)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STL written to " + stl), std::string::npos) << r.out;
  // The whole list is compared, in name order and with the input picture in it, so a leftover
  // temporary file fails the test as surely as a missing output.
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"map.png", "out-cutout.nc", "out.nc", "picture.bmp", "piece.stl"}));
  const std::string solid = ReadFile(stl);
  // The count in the header must agree with the length: 12 triangles, for example, would need 84 +
  // 600 = 684 bytes.
  EXPECT_EQ(solid.size(), 84u + 50u * StlTriangles(solid));
  const std::string cutOut = ReadFile(folder.File("out-cutout.nc"));
  EXPECT_EQ(cutOut.find("(Lithophane Cut-Out Toolpath File."), 0u);
  EXPECT_NE(cutOut.find("(2 Tabs, 5.0000 mm wide"), std::string::npos);
  EXPECT_EQ(cutOut.substr(cutOut.size() - 5), "M30\r\n");
  // The heightmap: a 16-bit grey PNG.
  const std::string png = ReadFile(map);
  // In a PNG, 8 signature bytes, the chunk's length and type (8) and the width and height (8) come
  // first, which puts the bit depth at offset 24 and the colour type at 25, where 0 is greyscale.
  // The length is asserted first so that both reads stay inside the string.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 16);
  EXPECT_EQ(png[25], 0);

  // Without OUTPUT: the STL and the heightmap alone, the same bytes.
  const std::string stl2 = folder.File("alone.stl"), map2 = folder.File("alone.png");
  // New names are needed because the first run's files are still in the folder and a name already
  // taken is refused.
  r = RunGcodeCli(folder, {"--dimension=13", "--stl=" + stl2, "--heightmap=" + map2, picture});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(stl2), solid);
  EXPECT_EQ(ReadFile(map2), png);

  // Every option off: the program alone.
  TempFolder plain;
  const std::string plainPicture = plain.File("picture.bmp");
  WriteFile(plainPicture, ReadFile(picture));
  ASSERT_EQ(RunGcodeCli(plain, {"--dimension=13", plainPicture, plain.File("out.nc")}).exitCode, 0);
  EXPECT_EQ(plain.Names(), (std::vector<std::string>{"out.nc", "picture.bmp"}));
  // The settings match the first run's, so equal bytes show that the extra outputs leave the
  // program itself untouched.
  EXPECT_EQ(ReadFile(plain.File("out.nc")), ReadFile(output));
}

// Every refusal comes before any file is written: names taken, names
// shared by two outputs, the cut-out without OUTPUT, and the options'
// values.
TEST_F(CliPieceExports, RefusalsComeBeforeAnyFile) {
  const std::string taken = folder.File("taken.txt"), sub = folder.File("sub");
  WriteFile(taken, "keep me");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // This is the name derived from old.nc, which itself does not exist: the cut-out's derived name
  // has to be checked as well as the names given.
  WriteFile(folder.File("old-cutout.nc"), "keep me too");
  const std::string usage = "lithophane-gcode: ";
  auto existing = [](const std::string& kind) {
    return "Warning: An existing " + kind + " file will get overwritten.\n\nPlease delete file or change " + kind +
           " file name\n";
  };
  // Exit code 1 is a refusal by the run and 2 a usage error. The case of 100 tabs is within the
  // permitted 0 to 100, so it gets as far as the outline check: at 5 mm each they need 500 mm, far
  // more than the outline of a piece 13 mm wide.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the first line of a usage error; all of it otherwise
  } cases[] = {
      {{"--stl=" + taken, picture, output}, 1, existing("STL")},
      {{"--heightmap=" + taken, picture}, 1, existing("heightmap")},
      {{"--cut-out", picture, folder.File("old.nc")}, 1, existing("cut-out")},
      {{"--stl=" + sub, picture}, 1, "Cannot create file " + sub + ": Is a directory\n"},
      {{"--stl=" + output, picture, output}, 2, usage + "--stl names the same file as OUTPUT\n"},
      {{"--stl=" + picture, picture}, 2, usage + "--stl names the same file as PICTURE\n"},
      {{"--preview=" + folder.File("a.png"), "--heightmap=" + folder.File("a.png"), picture}, 2,
       usage + "--heightmap names the same file as --preview\n"},
      {{"--stl=" + folder.File("out-cutout.nc"), "--cut-out", picture, output}, 2,
       usage + "the cut-out program " + folder.File("out-cutout.nc") + " names the same file as --stl\n"},
      {{"--cut-out", "--preview=" + folder.File("p.png"), picture}, 2, usage + "--cut-out needs OUTPUT\n"},
      {{"--stl=", picture}, 2, usage + "--stl needs a file name\n"},
      {{"--stl=" + folder.File("s.stl"), "--stock-thickness=1", picture}, 1,
       "Warning: Stock Thickness must be a number greater than the Depth at max Brightness\n\nConversion "
       "Aborted.\n"},
      {{"--cut-out", "--tabs=two", picture, output}, 1,
       "Warning: Tabs must be a whole number from 0 to 100\n\nConversion Aborted.\n"},
      {{"--cut-out", "--frame=-2", picture, output}, 1,
       "Warning: Frame must be a number not below 0\n\nConversion Aborted.\n"},
      {{"--cut-out", "--tabs=100", picture, output}, 1,
       "Warning: The Tabs and the cutter's width take the whole outline: fewer or narrower Tabs\n\nConversion "
       "Aborted.\n"},
  };
  // Taken after the setup files exist and before the first case, so one list serves the whole loop
  // and a file left by an earlier case would also show in later ones.
  const std::vector<std::string> names = folder.Names();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--dimension=13"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = RunGcodeCli(folder, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    // A usage error is cut just after its first line break. Without a line break, npos + 1 wraps
    // to 0 and the empty result fails the comparison. A refusal is compared whole, so extra text
    // on the error stream fails too.
    EXPECT_EQ(r.err.substr(0, c.exitCode == 2 ? r.err.find('\n') + 1 : std::string::npos), c.err) << c.args[0];
    EXPECT_EQ(folder.Names(), names) << c.args[0];
  }
  // The list of names cannot show a file overwritten in place, so the contents are read as well.
  EXPECT_EQ(ReadFile(taken), "keep me");
  EXPECT_EQ(ReadFile(folder.File("old-cutout.nc")), "keep me too");
}

}  // namespace
