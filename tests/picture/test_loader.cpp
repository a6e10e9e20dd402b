#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_loader.h"
#include "pictures.h"
#include "temp_folder.h"

// The address space limit below cannot work under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define LITHO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LITHO_TEST_ASAN 1
#endif
#endif

namespace litho {
namespace {

using namespace litho::testing;
using namespace litho::testing::colours;

// A folder of this program's own for names that are not files.
const TempFolder& Scratch() {
  static const TempFolder folder;
  return folder;
}

Bytes SmallBmp() {  // 2x1: red, blue
  BmpLayout s{.width = 2, .height = 1, .bitCount = 24};
  s.pixels = PadRows({{0, 0, 255, 255, 0, 0}});
  return BuildBmp(s);
}

Bytes SmallGif() {  // 2x1: green, white
  return BuildGif({.width = 2, .height = 1, .palette = {kRgbGreen, kRgbWhite},
                   .images = {{.width = 2, .height = 1, .indices = {0, 1}}}});
}

TEST(PictureKind, ChosenByTheLowerCasedExtension) {
  const struct {
    const char* name;
    PictureKind kind;
  } cases[] = {
      {"photo.bmp", PictureKind::Bitmap},
      {"/pics/Photo.BMP", PictureKind::Bitmap},
      {"C:\\pics\\Photo.JPG", PictureKind::Jpeg},
      {"photo.Jpg", PictureKind::Jpeg},
      {"photo.jpeg", PictureKind::Jpeg},
      {"photo.Gif", PictureKind::Gif},
      {"photo.EMF", PictureKind::Metafile},
      {"archive.gif.bmp", PictureKind::Bitmap},
      {".bmp", PictureKind::Bitmap},
      {"photo", PictureKind::None},
      {"photo.", PictureKind::None},
      {"photo.tif", PictureKind::None},
      {"photo.png", PictureKind::Png},
      {"/pics/Photo.PNG", PictureKind::Png},
      {"photo.bmp.txt", PictureKind::None},
      {"photo.bmp ", PictureKind::None},
      {"/tmp/my.pics/photo", PictureKind::None},
      {"C:\\my.pics\\Photo", PictureKind::None},
      {"C:my.bmp\\Photo", PictureKind::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureKindForName(c.name), c.kind) << c.name;
  }
}

TEST(LoadPicture, ExtensionInUpperOrMixedCaseLoads) {
  PictureRaster out;
  ASSERT_TRUE(LoadPicture(WriteTempFile("Upper.BMP", SmallBmp()), out));
  ExpectPicture(out, 2, 1, {kRed, kBlue});
  ASSERT_TRUE(LoadPicture(WriteTempFile("Mixed.Gif", SmallGif()), out));
  ExpectPicture(out, 2, 1, {kGreen, kWhite});
}

TEST(LoadPicture, NameOfNoKnownKindLoadsNothing) {
  // Each file holds a good bitmap: only the name decides.
  for (const char* name : {"photo", "photo.tif", "my.pics/photo"}) {
    SCOPED_TRACE(name);
    PictureRaster out;
    out.width = out.height = 1;
    out.pixels = {kYellow};
    EXPECT_FALSE(LoadPicture(WriteTempFile(name, SmallBmp()), out));
    ExpectPicture(out, 1, 1, {kYellow});
  }
}

TEST(LoadPicture, MissingFileOfEveryKindFails) {
  PictureRaster out;
  for (const char* name : {"missing.bmp", "missing.Jpg", "missing.jpeg", "missing.gif", "missing.emf"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(LoadPicture(Scratch().File(name), out), PictureLoadError);
  }
}

TEST(LoadPicture, PipesAndFoldersNamedLikePicturesFailAtOnce) {
  // Opening a pipe with no writer must not wait for one.
  const std::string pipe = Scratch().File("pipe.bmp");
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = Scratch().File("folder.gif");
  ::rmdir(folder.c_str());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  PictureRaster out;
  EXPECT_THROW(LoadPicture(pipe, out), PictureLoadError);
  EXPECT_THROW(LoadPicture(folder, out), PictureLoadError);
  ::unlink(pipe.c_str());
  ::rmdir(folder.c_str());
}

TEST(LoadPicture, TruncatedFilesFail) {
  for (const Bytes& whole : {SmallBmp(), SmallGif()}) {
    for (size_t keep : {size_t(0), size_t(5), whole.size() / 2, whole.size() - 3}) {
      SCOPED_TRACE(keep);
      PictureRaster out;
      const Bytes cut(whole.begin(), whole.begin() + keep);
      const char* name = whole[0] == 'B' ? "cut.bmp" : "cut.gif";
      EXPECT_THROW(LoadPicture(WriteTempFile(name, cut), out), PictureLoadError);
    }
  }
}

// Runs in a child process whose address space may grow by 128 MiB at most:
// a decoder that allocated for the declared size before finding the file bad
// would fail there with something other than PictureLoadError.
[[noreturn]] void LoadWithLittleMemory(const std::string& fileName) {
#ifndef LITHO_TEST_ASAN
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages > 0) {
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(128) << 20);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
  }
#endif
  PictureRaster out;
  try {
    LoadPicture(fileName, out);
  } catch (const PictureLoadError&) {
    std::_Exit(0);
  } catch (...) {
    std::_Exit(2);
  }
  std::_Exit(1);
}

void ExpectRefusedWithoutHugeAllocation(const std::string& fileName) {
  EXPECT_EXIT(LoadWithLittleMemory(fileName), ::testing::ExitedWithCode(0), "") << fileName;
}

TEST(LoadPicture, BombsFailWithoutAllocatingTheirSize) {
  BmpLayout bmp{.width = 100000, .height = 100000, .bitCount = 24};
  bmp.pixels.assign(64, 0);
  ExpectRefusedWithoutHugeAllocation(WriteTempFile("bomb.bmp", BuildBmp(bmp)));
  // Within the limits (a gigabyte of pixels) but with 64 bytes of data.
  bmp.width = bmp.height = 16000;
  ExpectRefusedWithoutHugeAllocation(WriteTempFile("short.bmp", BuildBmp(bmp)));

  GifLayout gif{.width = 65535, .height = 65535, .palette = {kRgbGreen, kRgbWhite},
              .images = {{.width = 2, .height = 1, .indices = {0, 1}}}};
  ExpectRefusedWithoutHugeAllocation(WriteTempFile("bomb.gif", BuildGif(gif)));
  gif.width = gif.height = 1;
  gif.images[0].width = gif.images[0].height = 16000;
  ExpectRefusedWithoutHugeAllocation(WriteTempFile("short.gif", BuildGif(gif)));
}

}  // namespace
}  // namespace litho
