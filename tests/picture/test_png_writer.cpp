// The grey PNG files of the preview: written whole or not at all, never in
// the place of anything that exists unless a replacement was agreed to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "picture/png_decoder.h"
#include "picture/png_writer.h"
#include "pictures.h"
#include "temp_folder.h"

namespace litho {
namespace {

using namespace litho::testing;

const std::vector<uint8_t> kGreys = {0, 128, 255, 64, 32, 16};  // 3 x 2

PictureRaster DecodedFile(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return DecodePng(bytes.data(), bytes.size());
}

std::string WriteFailure(const std::string& path, Placement placement = Placement::KeepExisting) {
  try {
    WriteGreyPng(path, 3, 2, kGreys, placement);
  } catch (const PictureWriteError& e) {
    return e.what();
  }
  return "written";
}

TEST(GreyPngFile, WritesANewFileAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.File("p.png");
  ASSERT_EQ(WriteFailure(path), "written");
  const PictureRaster p = DecodedFile(path);
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 2);
  EXPECT_EQ(p.pixels[1], MakeColour(128, 128, 128));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.png"});
}

TEST(GreyPngFile, NeverTakesThePlaceOfWhatExists) {
  TempFolder folder;
  const std::string text = folder.File("notes.txt"), fifo = folder.File("fifo"), link = folder.File("link"),
                    sub = folder.File("sub");
  WriteFile(text, "keep me");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const std::vector<std::string> names = folder.Names();
  for (const std::string& path : {text, fifo, link}) {
    EXPECT_EQ(WriteFailure(path), "Cannot create file " + path + ": File exists");
  }
  EXPECT_EQ(WriteFailure(sub), "Cannot create file " + sub + ": Is a directory");
  EXPECT_EQ(WriteFailure(folder.File("none/p.png")),
            "Cannot create file " + folder.File("none/p.png") + ": No such file or directory");
  EXPECT_EQ(folder.Names(), names);
  EXPECT_EQ(ReadFile(text), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The file is made before the work and placed after it: a file that took
// the name meanwhile stays, and the picture is refused.
TEST(GreyPngFile, AFileThatAppearedMeanwhileStays) {
  TempFolder folder;
  const std::string path = folder.File("p.png");
  GreyPngFile file(path);
  WriteFile(path, "someone else's");
  try {
    file.Write(3, 2, kGreys);
    ADD_FAILURE() << "written over another file";
  } catch (const PictureWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + path + ": File exists");
  }
  EXPECT_EQ(ReadFile(path), "someone else's");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.png"});
}

// A replacement the user agreed to: the old file whole until the new one is.
TEST(GreyPngFile, AnAgreedReplacementIsMadeInOneStep) {
  TempFolder folder;
  const std::string path = folder.File("p.png");
  WriteFile(path, "old picture");
  ASSERT_EQ(WriteFailure(path, Placement::ReplaceExisting), "written");
  EXPECT_EQ(DecodedFile(path).width, 3);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.png"});
}

}  // namespace
}  // namespace litho
