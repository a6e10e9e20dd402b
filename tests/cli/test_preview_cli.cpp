// The simulated piece's pictures from the command line: --preview and
// --relief write PNG files, with or without the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "picture/png_decoder.h"

using namespace litho::testing;

namespace {

class CliPreview : public ::testing::Test {
 protected:
  CliPreview() {
    picture = folder.File("picture.bmp");
    WriteFile(picture, Bitmap24(Picture({{0x000000, 0x808080, 0xFFFFFF}, {0x404040, 0xFFFFFF, 0x000000}})));
  }
  litho::PictureRaster Decoded(const std::string& file) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    return litho::DecodePng(bytes.data(), bytes.size());
  }
  TempFolder folder;
  std::string picture;
};

// 3 x 2 pixels, 13 mm wide with a 3 mm cutter: 3.3333 mm steps, samples
// of 3/8 mm over 13 x 9.6667 mm.
constexpr int kColumns = 35, kRows = 26;

TEST_F(CliPreview, WritesBothPicturesWithoutAProgram) {
  const std::string backlit = folder.File("backlit.png"), relief = folder.File("relief.png");
  const CliResult r =
      RunGcodeCli(folder, {"--dimension=13", "--preview=" + backlit, "--relief", relief, picture});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Machining time about"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Finished"), std::string::npos) << "no program was written";
  for (const std::string& file : {backlit, relief}) {
    const litho::PictureRaster p = Decoded(file);
    EXPECT_EQ(p.width, kColumns) << file;
    EXPECT_EQ(p.height, kRows) << file;
    // Grey: red, green and blue alike.
    for (uint32_t c : p.pixels) EXPECT_TRUE((c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == (c >> 16)) << file;
  }
  // The white pixels are cut deepest and pass the most light.
  const litho::PictureRaster b = Decoded(backlit);
  EXPECT_EQ(*std::max_element(b.pixels.begin(), b.pixels.end()), litho::MakeColour(255, 255, 255));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"backlit.png", "picture.bmp", "relief.png"}));
}

TEST_F(CliPreview, WritesTheProgramAndThePreview) {
  const std::string output = folder.File("out.nc"), backlit = folder.File("backlit.png");
  const CliResult r = RunGcodeCli(folder, {"--dimension=13", "--preview=" + backlit, picture, output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Finished, "), std::string::npos);
  EXPECT_NE(ReadFile(output).find("M30"), std::string::npos);
  EXPECT_EQ(Decoded(backlit).width, kColumns);
  // The same picture with or without the program.
  const std::string alone = folder.File("alone.png");
  ASSERT_EQ(RunGcodeCli(folder, {"--dimension=13", "--preview=" + alone, picture}).exitCode, 0);
  EXPECT_EQ(ReadFile(alone), ReadFile(backlit));
}

TEST_F(CliPreview, RefusalsAndUsage) {
  const std::string backlit = folder.File("backlit.png");
  // Without a picture to write, OUTPUT is still needed.
  CliResult r = RunGcodeCli(folder, {picture});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("PICTURE and OUTPUT are needed"), std::string::npos);
  r = RunGcodeCli(folder, {"--preview=" + backlit});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("PICTURE is needed"), std::string::npos);
  r = RunGcodeCli(folder, {"--preview=", picture});
  EXPECT_EQ(r.exitCode, 2);
  // The run's refusals stand.
  r = RunGcodeCli(folder, {"--preview=" + backlit, "--transmittance=2", picture});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Transmittance must be"), std::string::npos) << r.err;
  r = RunGcodeCli(folder, {"--preview=" + backlit, folder.File("missing.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  const std::string black = folder.File("black.bmp");
  WriteFile(black, Bitmap24(Picture({{0, 0}})));
  r = RunGcodeCli(folder, {"--preview=" + backlit, black});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: Picture is all black"), std::string::npos) << r.err;
  // A picture that cannot be written is said so.
  r = RunGcodeCli(folder, {"--preview=" + folder.File("no/such/folder.png"), picture});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Cannot write file"), std::string::npos) << r.err;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"black.bmp", "picture.bmp"}));
}

}  // namespace
