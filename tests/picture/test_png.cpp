#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture/picture_loader.h"
#include "picture/png_decoder.h"
#include "pictures.h"
#include "png_builder.h"
#include "temp_folder.h"

namespace litho {
namespace {

using namespace litho::testing;
using namespace litho::testing::colours;

PictureRaster Decode(const Bytes& file) { return DecodePng(file.data(), file.size()); }

uint32_t Grey(uint8_t v) { return MakeColour(v, v, v); }

struct PngCase {
  std::string name;
  PngLayout layout;
  std::vector<uint32_t> expected;  // rows from the top
};
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Rgb> kFour = {kRgbRed, kRgbGreen, kRgbBlue, kRgbWhite};

std::vector<PngCase> Variants() {
  const uint32_t K = kBlack, W = kWhite, R = kRed, G = kGreen, B = kBlue;
  std::vector<PngCase> cases = {
      // Grey below 8 bits spreads over 0..255; rows end mid-byte.
      {"Grey1", {.width = 3, .height = 2, .colourType = 0, .bitDepth = 1, .samples = {0, 1, 0, 1, 1, 0}},
       {K, W, K, W, W, K}},
      {"Grey2", {.width = 5, .height = 1, .colourType = 0, .bitDepth = 2, .samples = {0, 1, 2, 3, 1}},
       {K, Grey(85), Grey(170), W, Grey(85)}},
      {"Grey4", {.width = 3, .height = 1, .colourType = 0, .bitDepth = 4, .samples = {0, 5, 15}},
       {K, Grey(85), W}},
      {"Grey8", {.width = 3, .height = 1, .colourType = 0, .bitDepth = 8, .samples = {0, 128, 255}},
       {K, Grey(128), W}},
      // 16 bits round to the nearest 8-bit value: 0x0081 is nearer 1 than 0,
      // 0xC000 nearer 191 than 192.
      {"Grey16",
       {.width = 5, .height = 1, .colourType = 0, .bitDepth = 16, .samples = {0x0080, 0x0081, 0xC000, 0x7F80, 0xFFFF}},
       {K, Grey(1), Grey(191), Grey(127), W}},
      {"Rgb8",
       {.width = 2, .height = 2, .colourType = 2, .bitDepth = 8,
        .samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}},
       {R, G, B, MakeColour(10, 20, 30)}},
      {"Rgb16",
       {.width = 2, .height = 1, .colourType = 2, .bitDepth = 16,
        .samples = {0xFFFF, 0x0081, 0xC000, 0x0101, 0x0202, 0x0303}},
       {MakeColour(255, 1, 191), MakeColour(1, 2, 3)}},
      // Alpha blends onto black: round(c * a / 255).
      {"GreyAlpha8",
       {.width = 4, .height = 1, .colourType = 4, .bitDepth = 8, .samples = {200, 255, 200, 0, 200, 128, 3, 128}},
       {Grey(200), K, Grey(100), Grey(2)}},
      {"GreyAlpha16",
       {.width = 2, .height = 1, .colourType = 4, .bitDepth = 16, .samples = {0xC000, 0xFFFF, 0xFFFF, 0x8000}},
       {Grey(191), Grey(128)}},
      {"RgbAlpha8",
       {.width = 3, .height = 1, .colourType = 6, .bitDepth = 8,
        .samples = {255, 128, 1, 255, 255, 128, 1, 128, 255, 255, 255, 0}},
       {MakeColour(255, 128, 1), MakeColour(128, 64, 1), K}},
      {"RgbAlpha16",
       {.width = 2, .height = 1, .colourType = 6, .bitDepth = 16,
        .samples = {0xFFFF, 0xC000, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0080}},
       {MakeColour(255, 191, 0), K}},
      {"Palette1",
       {.width = 3, .height = 1, .colourType = 3, .bitDepth = 1, .palette = {kRgbRed, kRgbBlue}, .samples = {1, 0, 1}},
       {B, R, B}},
      {"Palette2",
       {.width = 4, .height = 1, .colourType = 3, .bitDepth = 2, .palette = kFour, .samples = {3, 2, 1, 0}},
       {W, B, G, R}},
      {"Palette4",
       {.width = 3, .height = 1, .colourType = 3, .bitDepth = 4, .palette = kFour, .samples = {1, 3, 2}},
       {G, W, B}},
      // An index beyond the palette is black.
      {"Palette8",
       {.width = 3, .height = 1, .colourType = 3, .bitDepth = 8, .palette = kFour, .samples = {2, 0, 200}},
       {B, R, K}},
      // tRNS gives the first entries' alphas; entries after them are opaque.
      {"PaletteTransparency",
       {.width = 4, .height = 1, .colourType = 3, .bitDepth = 8, .palette = kFour, .transparency = {0, 128},
        .samples = {0, 1, 2, 3}},
       {K, MakeColour(0, 128, 0), B, W}},
      // tRNS on grey or RGB names the one transparent value, at the file's
      // depth: 0x1235 rounds as 0x1234 does but stays opaque.
      {"GreyTransparentValue",
       {.width = 3, .height = 1, .colourType = 0, .bitDepth = 8, .transparency = {0, 128},
        .samples = {127, 128, 129}},
       {Grey(127), K, Grey(129)}},
      {"Grey16TransparentValue",
       {.width = 2, .height = 1, .colourType = 0, .bitDepth = 16, .transparency = {0x12, 0x34},
        .samples = {0x1234, 0x1235}},
       {K, Grey(18)}},
      {"Grey2TransparentValue",
       {.width = 3, .height = 1, .colourType = 0, .bitDepth = 2, .transparency = {0, 3}, .samples = {3, 2, 3}},
       {K, Grey(170), K}},
      {"RgbTransparentValue",
       {.width = 2, .height = 1, .colourType = 2, .bitDepth = 8, .transparency = {0, 255, 0, 0, 0, 255},
        .samples = {255, 0, 255, 255, 0, 254}},
       {K, MakeColour(255, 0, 254)}},
  };
  return cases;
}

class PngVariant : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngVariant, DecodesKnownPixels) {
  const PngCase& c = GetParam();
  ExpectPicture(Decode(BuildPng(c.layout)), c.layout.width, c.layout.height, c.expected);
}

TEST_P(PngVariant, InterlacedGivesTheSamePixels) {
  PngLayout layout = GetParam().layout;
  layout.interlaced = true;
  ExpectPicture(Decode(BuildPng(layout)), layout.width, layout.height, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Png, PngVariant, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

// Pictures big enough for every one of the seven passes to hold pixels, at
// depths that pack several pixels into a byte and at 16 bits.
TEST(Png, InterlacedPassesPutEveryPixelInPlace) {
  for (int bitDepth : {1, 4, 16}) {
    for (int side : {1, 5, 13}) {
      SCOPED_TRACE("depth " + std::to_string(bitDepth) + ", side " + std::to_string(side));
      PngLayout layout{.width = side, .height = side + 2, .colourType = 0, .bitDepth = bitDepth};
      const int top = (1 << bitDepth) - 1;
      std::vector<uint32_t> expected;
      for (int i = 0; i < layout.width * layout.height; ++i) {
        const int v = (i * 7 + i / 3) % (top + 1);
        layout.samples.push_back(uint16_t(v));
        expected.push_back(Grey(uint8_t((v * 255 + top / 2) / top)));
      }
      const std::vector<uint32_t> plain = Decode(BuildPng(layout)).pixels;
      EXPECT_EQ(plain, expected);
      layout.interlaced = true;
      ExpectPicture(Decode(BuildPng(layout)), layout.width, layout.height, expected);
    }
  }
}

// Every 16-bit value becomes the nearest 8-bit one, (v * 255 + 32767) / 65535.
TEST(Png, EverySixteenBitValueRoundsToTheNearest) {
  PngLayout layout{.width = 256, .height = 256, .colourType = 0, .bitDepth = 16};
  std::vector<uint32_t> expected;
  for (uint32_t v = 0; v < 65536; ++v) {
    layout.samples.push_back(uint16_t(v));
    expected.push_back(Grey(uint8_t((v * 255 + 32767) / 65535)));
  }
  EXPECT_EQ(Decode(BuildPng(layout)).pixels, expected);
}

TEST(Png, AncillaryChunksDoNotChangeThePixels) {
  const Bytes plain = BuildPng({.width = 2, .height = 1, .colourType = 2, .samples = {10, 20, 30, 200, 100, 50}});
  Bytes file(plain.begin(), plain.begin() + 33);  // signature and IHDR
  Bytes gamma;
  PutBig32(gamma, 100000);  // a gamma of 1.0 against the usual 0.45455
  AppendChunk(file, "gAMA", gamma);
  AppendChunk(file, "sRGB", {0});
  AppendChunk(file, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  AppendChunk(file, "bKGD", {0, 255, 0, 255, 0, 255});
  AppendChunk(file, "prVt", {1, 2, 3});  // a private chunk
  file.insert(file.end(), plain.begin() + 33, plain.end());
  ExpectPicture(Decode(file), 2, 1, {MakeColour(10, 20, 30), MakeColour(200, 100, 50)});
}

TEST(Png, DamagedFilesFail) {
  const Bytes good = BuildPng({.width = 4, .height = 4, .colourType = 2, .samples = std::vector<uint16_t>(48, 77)});
  const size_t idat = 33 + 8;  // the IDAT chunk's data starts after its length and type
  Bytes damaged = good;
  damaged[idat + 10] ^= 0x40;
  Bytes badCrc = good;
  badCrc[32] ^= 0x01;  // the header chunk's CRC
  Bytes truncated(good.begin(), good.begin() + idat + 20);
  Bytes noImageData(good.begin(), good.begin() + 33);
  AppendChunk(noImageData, "IEND", {});
  Bytes shortImageData = kPngSignature;
  AppendChunk(shortImageData, "IHDR", PngHeader(4, 4, 8, 2, false));
  AppendChunk(shortImageData, "IDAT", ZlibStored(Bytes(20, 0)));
  AppendChunk(shortImageData, "IEND", {});
  Bytes badDepth = kPngSignature;
  AppendChunk(badDepth, "IHDR", PngHeader(1, 1, 3, 0, false));
  AppendChunk(badDepth, "IDAT", ZlibStored({0, 0}));
  AppendChunk(badDepth, "IEND", {});
  Bytes paletteWithoutPlte = kPngSignature;
  AppendChunk(paletteWithoutPlte, "IHDR", PngHeader(1, 1, 8, 3, false));
  AppendChunk(paletteWithoutPlte, "IDAT", ZlibStored({0, 0}));
  AppendChunk(paletteWithoutPlte, "IEND", {});

  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not a PNG", FromHex("424D000000")},
      {"signature only", kPngSignature},
      {"header CRC wrong", badCrc},
      {"image data damaged", damaged},
      {"cut inside the image data", truncated},
      {"no image data", noImageData},
      {"too little image data", shortImageData},
      {"bit depth 3", badDepth},
      {"palette picture without a palette", paletteWithoutPlte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Decode(c.file), PictureLoadError);
  }
}

// Sizes are refused from the header, before the raster is allocated: a side
// beyond 65535, more pixels than the loader allows, or more pixels than the
// compressed data in the file could hold.
TEST(Png, OversizedPicturesFailBeforeAllocation) {
  const struct {
    const char* name;
    uint32_t width, height;
  } cases[] = {
      {"too wide", 65536, 1},
      {"too tall", 1, 65536},
      {"too many pixels", 65535, 65535},
      {"more than the data holds", 60000, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = kPngSignature;
    AppendChunk(file, "IHDR", PngHeader(c.width, c.height, 8, 2, false));
    AppendChunk(file, "IDAT", ZlibStored(Bytes(64, 0)));
    AppendChunk(file, "IEND", {});
    try {
      Decode(file);
      ADD_FAILURE() << "no error";
    } catch (const PictureLoadError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("PNG: ", 0), 0u) << message;
    }
  }
}

// The same files as BuildPng, but with the image data compressed as tightly as
// zlib can: flat pictures then take far fewer bytes than their pixels.
Bytes BuildCompressedPng(const PngLayout& s) {
  const Bytes raw = PngRawRows(s);
  uLongf length = compressBound(raw.size());
  Bytes compressed(length);
  EXPECT_EQ(compress2(compressed.data(), &length, raw.data(), raw.size(), 9), Z_OK);
  compressed.resize(length);
  Bytes out = kPngSignature;
  AppendChunk(out, "IHDR", PngHeader(uint32_t(s.width), uint32_t(s.height), s.bitDepth, s.colourType, s.interlaced));
  if (!s.palette.empty()) {
    Bytes plte;
    for (const Rgb& c : s.palette) plte.insert(plte.end(), {c.r, c.g, c.b});
    AppendChunk(out, "PLTE", plte);
  }
  if (!s.transparency.empty()) AppendChunk(out, "tRNS", s.transparency);
  AppendChunk(out, "IDAT", compressed);
  AppendChunk(out, "IEND", {});
  return out;
}

// Pictures of one colour or nearly so, as drawings and flat backgrounds are:
// their image data compresses far below a byte per pixel, yet each is a
// whole picture that must load. The smallest file size each may take is
// their filtered rows over 1032, the most deflate can expand a byte.
TEST(Png, WellCompressedPicturesLoad) {
  struct Case {
    const char* name;
    PngLayout layout;
    uint32_t expectedFirst, expectedOther;  // the first pixel; every other one
  };
  const auto flat = [](int width, int height, int colourType, int bitDepth, std::vector<uint16_t> pixel) {
    PngLayout layout{.width = width, .height = height, .colourType = colourType, .bitDepth = bitDepth};
    layout.samples.reserve(size_t(width) * height * pixel.size());
    for (long long i = 0; i < (long long)width * height; ++i) {
      layout.samples.insert(layout.samples.end(), pixel.begin(), pixel.end());
    }
    return layout;
  };
  std::vector<Case> cases;
  cases.push_back({"flat grey 2000 x 1500", flat(2000, 1500, 0, 8, {128}), Grey(128), Grey(128)});
  {
    // A drawing: one black dot on white, 1 bit a pixel.
    PngLayout drawing = flat(3000, 2000, 0, 1, {1});
    drawing.samples[0] = 0;
    cases.push_back({"1-bit drawing 3000 x 2000", drawing, kBlack, kWhite});
  }
  cases.push_back({"16-bit grey", flat(1500, 1000, 0, 16, {0xFFFF}), kWhite, kWhite});
  {
    PngLayout palette = flat(2000, 1500, 3, 2, {1});
    palette.palette = kFour;
    palette.samples[0] = 2;
    cases.push_back({"palette", palette, kBlue, kGreen});
  }
  cases.push_back({"grey and alpha", flat(2000, 1500, 4, 8, {200, 255}), Grey(200), Grey(200)});
  for (bool interlaced : {false, true}) {
    for (Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
      c.layout.interlaced = interlaced;
      const Bytes file = BuildCompressedPng(c.layout);
      const long long pixels = (long long)c.layout.width * c.layout.height;
      // Far below the 4 bytes of each decoded pixel over 1032.
      EXPECT_LT((long long)file.size() * 1032, pixels * 4);
      PictureRaster picture;
      ASSERT_NO_THROW(picture = Decode(file));
      ASSERT_EQ(picture.width, c.layout.width);
      ASSERT_EQ(picture.height, c.layout.height);
      EXPECT_EQ(picture.pixels.front(), c.expectedFirst);
      EXPECT_EQ(std::count(picture.pixels.begin() + 1, picture.pixels.end(), c.expectedOther), pixels - 1);
    }
  }
}

// What counts is the image data: bytes after IEND, or in other chunks, do not
// make a file too short for its picture long enough. Cut anywhere in its
// image data, a well-compressed file still fails.
TEST(Png, OnlyTheImageDataCountsTowardsThePicture) {
  Bytes file = kPngSignature;
  AppendChunk(file, "IHDR", PngHeader(4000, 3000, 8, 0, false));  // 12 MB of rows
  AppendChunk(file, "tEXt", Bytes(20000, 'a'));
  AppendChunk(file, "IDAT", ZlibStored(Bytes(64, 0)));
  AppendChunk(file, "IEND", {});
  file.resize(file.size() + 20000, 0);  // junk after the end
  ASSERT_GT((long long)file.size() * 1032, 4000LL * 3000);
  try {
    Decode(file);
    ADD_FAILURE() << "no error";
  } catch (const PictureLoadError& e) {
    EXPECT_STREQ(e.what(), "PNG: the image data is truncated");
  }

  PngLayout flatGrey{.width = 2000, .height = 1500, .colourType = 0, .bitDepth = 8};
  flatGrey.samples.assign(size_t(2000) * 1500, 128);
  const Bytes whole = BuildCompressedPng(flatGrey);
  const size_t idat = 33 + 8;
  for (size_t keep : {idat + 100, whole.size() / 2, whole.size() - 20}) {
    SCOPED_TRACE(keep);
    Bytes cut(whole.begin(), whole.begin() + keep);
    EXPECT_THROW(Decode(cut), PictureLoadError);
  }
}

// A tiny file claiming a huge picture at the smallest depth, plain or
// interlaced, is refused from its header before the raster is allocated.
TEST(Png, TinyFilesClaimingHugePicturesFailAtEveryDepth) {
  for (int bitDepth : {1, 2, 4}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(bitDepth) + (interlaced ? ", interlaced" : ""));
      Bytes file = kPngSignature;
      AppendChunk(file, "IHDR", PngHeader(16384, 16384, bitDepth, 0, interlaced));
      AppendChunk(file, "IDAT", ZlibStored(Bytes(2000, 0)));
      AppendChunk(file, "IEND", {});
      try {
        Decode(file);
        ADD_FAILURE() << "no error";
      } catch (const PictureLoadError& e) {
        EXPECT_STREQ(e.what(), "PNG: the image data is truncated");
      }
    }
  }
}

// Palette indices beyond the palette's entries show black and are reported as
// damaged data, at every depth that can hold them; indices inside it are not.
TEST(Png, PaletteIndicesBeyondThePaletteWarn) {
  const struct {
    const char* name;
    PngLayout layout;
    bool damaged;
  } cases[] = {
      {"8 bits, index 200 of 4", {.width = 3, .height = 1, .colourType = 3, .bitDepth = 8, .palette = kFour,
                                  .samples = {2, 0, 200}}, true},
      {"1 bit, index 1 of 1", {.width = 3, .height = 1, .colourType = 3, .bitDepth = 1, .palette = {kRgbRed},
                               .samples = {0, 1, 0}}, true},
      {"4 bits, index 4 of 4", {.width = 2, .height = 2, .colourType = 3, .bitDepth = 4, .palette = kFour,
                                .samples = {0, 1, 3, 4}}, true},
      {"8 bits, every index inside", {.width = 4, .height = 1, .colourType = 3, .bitDepth = 8, .palette = kFour,
                                      .samples = {3, 2, 1, 0}}, false},
      {"2 bits, full palette", {.width = 4, .height = 1, .colourType = 3, .bitDepth = 2, .palette = kFour,
                                .samples = {3, 2, 1, 0}}, false},
  };
  for (const auto& c : cases) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
      PngLayout layout = c.layout;
      layout.interlaced = interlaced;
      const Bytes file = BuildPng(layout);
      PictureDataWarnings warnings{true, !c.damaged};  // stale values are overwritten
      const PictureRaster decoded = DecodePng(file.data(), file.size(), &warnings);
      EXPECT_EQ(warnings.damaged, c.damaged);
      EXPECT_FALSE(warnings.endedEarly);
      EXPECT_EQ(std::count(decoded.pixels.begin(), decoded.pixels.end(), kBlack) > 0, c.damaged);

      PictureRaster loaded;
      ASSERT_TRUE(LoadPicture(WriteTempFile("indexed.png", file), loaded, &warnings));
      EXPECT_EQ(warnings.damaged, c.damaged);
      EXPECT_EQ(loaded.pixels, decoded.pixels);
    }
  }
}

TEST(Png, LoadsThroughTheLoaderByItsExtension) {
  const Bytes file = BuildPng({.width = 2, .height = 1, .colourType = 3, .bitDepth = 1,
                               .palette = {kRgbGreen, kRgbBlue}, .samples = {1, 0}});
  PictureRaster out;
  ASSERT_TRUE(LoadPicture(WriteTempFile("Small.PNG", file), out));
  ExpectPicture(out, 2, 1, {kBlue, kGreen});
  EXPECT_THROW(LoadPicture(WriteTempFile("bitmap.png", FromHex("424D000000")), out), PictureLoadError);
}

}  // namespace
}  // namespace litho
