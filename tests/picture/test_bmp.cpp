#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture/bmp_decoder.h"
#include "picture/picture_loader.h"
#include "pictures.h"
#include "temp_folder.h"

namespace litho {
namespace {

using namespace litho::testing;
using namespace litho::testing::colours;

const uint32_t K = kBlack, R = kRed, G = kGreen, B = kBlue, W = kWhite;
const std::vector<Rgb> kFour = {kRgbRed, kRgbGreen, kRgbBlue, kRgbWhite};

// Decodes the file from memory and from an open file read a part at a time:
// both must give the same picture, or refuse it with the same words.
PictureRaster Decode(const Bytes& file) {
  PictureRaster fromMemory, fromFile;
  std::string memoryError = "none", fileError = "none";
  try {
    fromMemory = DecodeBmp(file.data(), file.size());
  } catch (const PictureLoadError& e) {
    memoryError = e.what();
  }
  const int fd = ::memfd_create("bitmap", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
  try {
    fromFile = DecodeBmpFile(fd, file.size());
  } catch (const PictureLoadError& e) {
    fileError = e.what();
  }
  ::close(fd);
  EXPECT_EQ(fileError, memoryError);
  EXPECT_EQ(fromFile.width, fromMemory.width);
  EXPECT_EQ(fromFile.height, fromMemory.height);
  EXPECT_TRUE(fromFile.pixels == fromMemory.pixels);
  if (memoryError != "none") throw PictureLoadError(memoryError);
  return fromMemory;
}

struct BmpCase {
  std::string name;
  BmpLayout layout;
  int width, height;
  std::vector<uint32_t> expected;  // rows from the top
};
void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }

// Pixel rows in the layouts are in file order: bottom row first unless the
// height is negative.
std::vector<BmpCase> Variants() {
  std::vector<BmpCase> cases;
  {
    BmpLayout s{.width = 9, .height = 2, .bitCount = 1, .palette = {kRgbRed, kRgbBlue}};
    s.pixels = PadRows({{0x7F, 0x00}, {0xAA, 0x80}});
    cases.push_back({"OneBitAcrossAByte", s, 9, 2, {B, R, B, R, B, R, B, R, B, R, B, B, B, B, B, B, B, R}});
  }
  {
    // Index 15 lies beyond the four palette entries stored: black.
    BmpLayout s{.width = 3, .height = 2, .bitCount = 4, .palette = kFour};
    s.pixels = PadRows({{0x3F, 0x00}, {0x01, 0x20}});
    cases.push_back({"FourBits", s, 3, 2, {R, G, B, W, K, R}});
  }
  {
    // Top-down; colorsUsed = 3 makes index 3 lie beyond the palette.
    BmpLayout s{.width = 3, .height = -2, .bitCount = 8, .palette = kFour, .colorsUsed = 3};
    s.pixels = PadRows({{0, 1, 2}, {3, 200, 1}});
    cases.push_back({"EightBitsTopDownShortPalette", s, 3, 2, {R, G, B, K, K, G}});
  }
  {
    // 5-5-5; 16 widens to (16 << 3) | (16 >> 2) = 132; the top bit is unused.
    BmpLayout s{.width = 3, .height = 2, .bitCount = 16};
    s.pixels = PadRows({{0xFF, 0x7F, 0x10, 0x42, 0x00, 0x80}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}});
    cases.push_back({"SixteenBits555", s, 3, 2, {R, G, B, W, MakeColour(132, 132, 132), K}});
  }
  {
    // 5-6-5 masks after a 40-byte header; 6-bit 32 widens to 130, 1 to 4.
    BmpLayout s{.width = 3, .height = 2, .bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}};
    s.pixels = PadRows({{0x10, 0x84, 0x20, 0x00, 0xFF, 0xFF}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}});
    cases.push_back({"SixteenBits565Bitfields", s, 3, 2, {R, G, B, MakeColour(132, 130, 132), MakeColour(0, 4, 0), W}});
  }
  {
    BmpLayout s{.width = 3, .height = 2, .bitCount = 24};
    s.pixels = PadRows({{255, 255, 255, 128, 128, 128, 3, 2, 1}, {0, 0, 255, 0, 255, 0, 255, 0, 0}});
    cases.push_back({"TwentyFourBitsBottomUp", s, 3, 2, {R, G, B, W, kGrey, MakeColour(1, 2, 3)}});
    s.height = -2;
    cases.push_back({"TwentyFourBitsTopDown", s, 3, 2, {W, kGrey, MakeColour(1, 2, 3), R, G, B}});
  }
  {
    // Blue, green, red, then an unused byte that is ignored.
    BmpLayout s{.width = 2, .height = 2, .bitCount = 32};
    s.pixels = {30, 20, 10, 0xFF, 60, 50, 40, 0x12, 3, 2, 1, 0, 6, 5, 4, 0x80};
    cases.push_back({"ThirtyTwoBits", s, 2, 2,
                     {MakeColour(1, 2, 3), MakeColour(4, 5, 6), MakeColour(10, 20, 30), MakeColour(40, 50, 60)}});
  }
  {
    // Red in the low byte: only the masks tell.
    BmpLayout s{.width = 2, .height = 1, .bitCount = 32, .compression = 3,
              .masks = {0x000000FF, 0x0000FF00, 0x00FF0000}};
    s.pixels = {10, 20, 30, 0xFF, 40, 50, 60, 0};
    cases.push_back({"ThirtyTwoBitsBitfields", s, 2, 1, {MakeColour(10, 20, 30), MakeColour(40, 50, 60)}});
  }
  {
    BmpLayout s{.headerSize = 108, .width = 2, .height = 1, .bitCount = 32, .compression = 3,
              .masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}};
    s.pixels = {0xFF, 30, 20, 10, 0x00, 60, 50, 40};
    cases.push_back({"V4HeaderMasks", s, 2, 1, {MakeColour(10, 20, 30), MakeColour(40, 50, 60)}});
  }
  {
    // 4-4-4 in a V5 header: 4-bit v widens to v * 17.
    BmpLayout s{.headerSize = 124, .width = 3, .height = 1, .bitCount = 16, .compression = 3,
              .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}};
    s.pixels = PadRows({{0x00, 0xFF, 0x80, 0x00, 0x01, 0x00}});
    cases.push_back({"V5HeaderMasks", s, 3, 1, {R, MakeColour(0, 136, 0), MakeColour(0, 0, 17)}});
  }
  {
    // Run of 3, end of line; absolute run of 3 (padded), run cut at the
    // row's end, end of line; delta (4, 0); run of 1; end of bitmap.
    BmpLayout s{.width = 5, .height = 3, .bitCount = 8, .compression = 1, .palette = kFour};
    s.pixels = {3, 1, 0, 0, 0, 3, 2, 3, 0, 0, 4, 3, 0, 0, 0, 2, 4, 0, 1, 2, 0, 1};
    cases.push_back({"Rle8", s, 5, 3, {K, K, K, K, B, B, W, R, W, W, G, G, G, K, K}});
  }
  {
    // Run of 5 alternating nibbles, end of line; absolute runs of 3 and 5
    // nibbles (the second cut at the row's end, padded); end of bitmap.
    BmpLayout s{.width = 6, .height = 2, .bitCount = 4, .compression = 2, .palette = kFour};
    s.pixels = {5, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 5, 0x01, 0x23, 0x30, 0, 0, 1};
    cases.push_back({"Rle4", s, 6, 2, {W, R, G, R, G, B, G, B, G, B, G, K}});
  }
  {
    // OS/2 1.x: 12-byte header, 3-byte palette entries.
    BmpLayout s{.headerSize = 12, .width = 2, .height = 2, .bitCount = 8, .palette = kFour};
    s.pixels = PadRows({{2, 3}, {0, 1}});
    cases.push_back({"Os2CoreHeader", s, 2, 2, {R, G, B, W}});
  }
  {
    BmpLayout s{.headerSize = 12, .width = 2, .height = 1, .bitCount = 24};
    s.pixels = PadRows({{0, 0, 255, 255, 0, 0}});
    cases.push_back({"Os2CoreHeader24", s, 2, 1, {R, B}});
  }
  {
    BmpLayout s{.headerSize = 64, .width = 1, .height = 1, .bitCount = 24};
    s.pixels = PadRows({{0, 255, 0}});
    cases.push_back({"Os2Version2Header", s, 1, 1, {G}});
  }
  return cases;
}

class BmpVariant : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariant, DecodesKnownPixels) {
  const BmpCase& c = GetParam();
  ExpectPicture(Decode(BuildBmp(c.layout)), c.width, c.height, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpVariant, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

// Files written by ImageMagick (BMP3:, BMP2:, bmp:subtype=...) from one 4x3
// picture: an independent check of the header layouts.
TEST(Bmp, FilesWrittenByAnotherEncoder) {
  const std::vector<uint32_t> picture = {R, G, B, W, kGrey, kYellow, K, K, K, K, kCyan, kMagenta};
  std::vector<uint32_t> in555 = picture, in565 = picture;
  in555[4] = MakeColour(123, 123, 123);  // 128 stored as 15 of 31
  in565[4] = MakeColour(123, 125, 123);  // and as 31 of 63
  const struct {
    const char* file;
    const std::vector<uint32_t>& expected;
  } files[] = {
      {"bmp/bmp3_24bit.bmp", picture},        {"bmp/bmp3_4bit.bmp", picture},
      {"bmp/bmp3_rle8.bmp", picture},         {"bmp/bmp2_os2_24bit.bmp", picture},
      {"bmp/bmp2_os2_4bit.bmp", picture},     {"bmp/v5_argb8888.bmp", picture},
      {"bmp/v5_24bit.bmp", picture}, {"bmp/v5_rgb555.bmp", in555},
      {"bmp/v5_rgb565.bmp", in565},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const Bytes data = ReadFixture(f.file);
    ASSERT_FALSE(data.empty());
    ExpectPicture(Decode(data), 4, 3, f.expected);
  }
}

TEST(Bmp, LastRowWithoutItsPaddingIsAccepted) {
  BmpLayout s{.width = 1, .height = 2, .bitCount = 24};
  s.pixels = PadRows({{0, 0, 255}, {255, 0, 0}});
  Bytes file = BuildBmp(s);
  file.pop_back();  // one padding byte of the top row
  ExpectPicture(Decode(file), 1, 2, {B, R});
}

struct BadCase {
  std::string name;
  Bytes file;
};

Bytes Header24(int32_t width, int32_t height, size_t dataBytes = 0) {
  BmpLayout s{.width = width, .height = height, .bitCount = 24};
  s.pixels.assign(dataBytes, 0);
  return BuildBmp(s);
}

std::vector<BadCase> BadFiles() {
  BmpLayout good{.width = 3, .height = 2, .bitCount = 24};
  good.pixels = PadRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  const Bytes valid = BuildBmp(good);
  auto with = [&](auto change) {
    BmpLayout s = good;
    change(s);
    return BuildBmp(s);
  };
  Bytes notBm = valid;
  notBm[1] = 'A';
  Bytes tinyHeader = valid;
  tinyHeader[14] = 8;
  Bytes hugeHeader = valid;
  hugeHeader[14] = 0xE8, hugeHeader[15] = 0x03;  // 1000 bytes
  Bytes pixelsCut = valid;
  pixelsCut.resize(valid.size() - 4);  // the last row's padding and one byte of its pixels
  Bytes offsetBeyond = valid;
  offsetBeyond[10] = 0xFF;
  BmpLayout rle{.width = 2, .height = 3, .bitCount = 8, .compression = 1, .palette = kFour};
  rle.pixels = {2, 1, 0, 0, 2, 1};  // two rows of three, no end of bitmap
  BmpLayout rleCut = rle;
  rleCut.pixels = {0, 6, 1, 1};  // absolute run of 6 with 2 bytes
  return {
      {"Empty", {}},
      {"NotABitmap", notBm},
      {"HeaderCut", Bytes(valid.begin(), valid.begin() + 30)},
      {"PixelsCut", pixelsCut},
      {"UnknownHeaderSize", tinyHeader},
      {"HeaderBeyondTheFile", hugeHeader},
      {"PixelOffsetBeyondTheFile", offsetBeyond},
      {"ZeroWidth", Header24(0, 2, 16)},
      {"ZeroHeight", Header24(2, 0, 16)},
      {"NegativeWidth", Header24(-2, 2, 16)},
      {"WidthTooLarge", Header24(65536, 1, 16)},
      {"HeightTooLarge", Header24(1, -65536, 16)},
      {"TooManyPixels", Header24(20000, 20000, 16)},
      {"Bomb", Header24(100000, 100000, 16)},
      {"JpegInside", with([](BmpLayout& s) { s.compression = 4; })},
      {"Rle8WithFourBits", with([](BmpLayout& s) { s.compression = 1, s.bitCount = 4; })},
      {"BitfieldsWith24Bits", with([](BmpLayout& s) { s.compression = 3, s.masks = {0xFF, 0xFF00, 0xFF0000}; })},
      {"ZeroBits", with([](BmpLayout& s) { s.bitCount = 0; })},
      {"SevenBits", with([](BmpLayout& s) { s.bitCount = 7; })},
      {"RleEndsBeforeTheLastRow", BuildBmp(rle)},
      {"RleAbsoluteRunCut", BuildBmp(rleCut)},
  };
}

TEST(Bmp, RefusesBadFiles) {
  for (const BadCase& c : BadFiles()) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Decode(c.file), PictureLoadError);
  }
}

// RLE data longer than the window a file is read through, with runs that
// straddle its edges: the same picture from a file as from memory.
TEST(Bmp, RleDataLongerThanTheReadingWindow) {
  const int width = 300, height = 600;
  BmpLayout s{.width = width, .height = height, .bitCount = 8, .compression = 1, .palette = kFour};
  std::vector<uint32_t> expected(size_t(width) * height);
  const uint32_t colours[] = {R, G, B, W};
  for (int y = 0; y < height; ++y) {  // file order: from the bottom
    const int shift = y % 4;
    s.pixels.insert(s.pixels.end(), {0, 255});  // an absolute run of 255 indices, padded to 256 bytes
    for (int x = 0; x < 256; ++x) s.pixels.push_back(uint8_t((x + shift) % 4));
    s.pixels.insert(s.pixels.end(), {45, uint8_t(shift), 0, 0});  // a run of 45, end of line
    uint32_t* row = expected.data() + size_t(height - 1 - y) * width;
    for (int x = 0; x < 255; ++x) row[x] = colours[(x + shift) % 4];
    for (int x = 255; x < width; ++x) row[x] = colours[shift];
  }
  ASSERT_GT(s.pixels.size(), size_t(2) << 16);
  ExpectPicture(Decode(BuildBmp(s)), width, height, expected);
}

// A bitmap is decoded as it is read: loading one takes the raster's memory
// and a band of rows, not the file's bytes as well. In a child process whose
// address space has room for the 48 MB raster and some 24 MB more, less than
// the 36 MB file would need besides.
TEST(Bmp, ALargeBitmapIsDecodedAsItIsRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  const int width = 4000, height = 3000;
  std::string name;
  {
    BmpLayout s{.width = width, .height = height, .bitCount = 24};
    s.pixels.resize(size_t(width) * 3 * height);
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = uint8_t(i * 7 / 5);
    name = WriteTempFile("large.bmp", BuildBmp(s));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(5);
    std::fclose(statm);
    const rlim_t raster = rlim_t(width) * height * 4;
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + raster + (rlim_t(24) << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(6);
    try {
      PictureRaster picture;
      if (!LoadPicture(name, picture)) ::_exit(2);
      // The last pixel of the top row: the file's last row, its last three bytes.
      const size_t last = size_t(width) * 3 * height - 1;
      const uint32_t expected = MakeColour(uint8_t(last * 7 / 5), uint8_t((last - 1) * 7 / 5), uint8_t((last - 2) * 7 / 5));
      ::_exit(picture.width == width && picture.height == height && picture.At(width - 1, 0) == expected ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace litho
