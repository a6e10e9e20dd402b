// The simulated piece's pictures from the command line: --preview and
// --relief write PNG files, with or without the program.

#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_NE(r.err.find("Cannot create file"), std::string::npos) << r.err;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"black.bmp", "picture.bmp"}));
}

// Every option is checked, and every picture file made, before the program
// is written: a refusal that concerns only the preview leaves no program.
TEST_F(CliPreview, APreviewRefusalComesBeforeTheProgram) {
  const std::string output = folder.File("out.nc");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--transmittance=2", "--preview=" + folder.File("p.png")},
       "Warning: Transmittance must be a number between 0 and 1\n\nConversion Aborted.\n"},
      {{"--stock-thickness=1", "--relief=" + folder.File("r.png")},
       "Warning: Stock Thickness must be a number greater than the Depth at max Brightness\n\nConversion "
       "Aborted.\n"},
      {{"--preview=" + folder.File("no/such/folder.png")},
       "Cannot create file " + folder.File("no/such/folder.png") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(picture);
    args.push_back(output);
    const CliResult r = RunGcodeCli(folder, args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"picture.bmp"})) << c.args[0];
  }
}

// A picture never takes the place of anything: not the picture read, not
// the program written, not the other picture, not a file, link, FIFO or
// folder that is there. Nothing is written in any of these cases.
TEST_F(CliPreview, PicturesNeverReplaceAnything) {
  const std::string text = folder.File("notes.txt"), fifo = folder.File("fifo"), link = folder.File("link.png"),
                    hardLink = folder.File("hard.bmp"), sub = folder.File("sub"), output = folder.File("out.nc");
  WriteFile(text, "keep me");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere.png", link.c_str()), 0);
  ASSERT_EQ(::link(picture.c_str(), hardLink.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(symlink(folder.Path().c_str(), folder.File("again").c_str()), 0);  // the folder by another way
  const std::string usage = "lithophane-gcode: ";
  const std::string exists = "Warning: An existing preview file will get overwritten.\n\nPlease delete file or "
                             "change preview file name\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the first line; all of it for a refusal
  } cases[] = {
      // The same file twice in one run: a usage error.
      {{"--preview=" + picture, picture}, 2, usage + "--preview names the same file as PICTURE\n"},
      {{"--relief=" + folder.File("sub/../picture.bmp"), picture}, 2, usage + "--relief names the same file as PICTURE\n"},
      {{"--preview=" + folder.File("again/picture.bmp"), picture}, 2, usage + "--preview names the same file as PICTURE\n"},
      {{"--preview=" + hardLink, picture}, 2, usage + "--preview names the same file as PICTURE\n"},
      {{"--preview=" + output, picture, output}, 2, usage + "--preview names the same file as OUTPUT\n"},
      {{"--relief=" + folder.File("./out.nc"), picture, output}, 2, usage + "--relief names the same file as OUTPUT\n"},
      {{"--preview=" + folder.File("p.png"), "--relief=" + folder.File("again/p.png"), picture}, 2,
       usage + "--relief names the same file as --preview\n"},
      // A name taken by anything: refused as the program's file would be.
      {{"--preview=" + text, picture, output}, 1, exists},
      {{"--preview=" + fifo, picture}, 1, exists},
      {{"--preview=" + link, picture}, 1, exists},
      {{"--relief=" + text, picture}, 1,
       "Warning: An existing relief file will get overwritten.\n\nPlease delete file or change relief file name\n"},
      {{"--preview=" + sub, picture}, 1, "Cannot create file " + sub + ": Is a directory\n"},
  };
  const std::vector<std::string> names = folder.Names();
  const std::string pictureBytes = ReadFile(picture);
  for (const auto& c : cases) {
    const CliResult r = RunGcodeCli(folder, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.err.substr(0, c.exitCode == 2 ? r.err.find('\n') + 1 : std::string::npos), c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(folder.Names(), names) << c.args[0];
  }
  EXPECT_EQ(ReadFile(text), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(hardLink), ReadFile(picture));
  EXPECT_EQ(ReadFile(picture), pictureBytes);
}

}  // namespace
