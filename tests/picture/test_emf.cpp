// Enhanced metafiles, built byte by byte: the picture's size from the frame
// and the reference device, the frame mapped onto the whole bitmap, a few
// known shapes, and the refusal of damaged, oversized and hostile files.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "picture/emf_decoder.h"
#include "picture/picture_loader.h"
#include "pictures.h"

namespace litho::emftest {
namespace {

using namespace litho::testing;

constexpr uint32_t kRed = MakeColour(255, 0, 0), kBlue = MakeColour(0, 0, 255),
                   kWhite = MakeColour(255, 255, 255), kGreen = MakeColour(0, 160, 0);

PictureRaster Decode(const Bytes& b) { return DecodeEmf(b.data(), b.size()); }

std::string ErrorOf(const Bytes& b) {
  try {
    Decode(b);
  } catch (const PictureLoadError& e) {
    return e.what();
  }
  return "(decoded)";
}

// On a 64 x 48 frame (16 x 12 mm at 4 pixels a millimetre): red top left
// quarter, blue bottom right quarter, the rest unpainted.
EmfBuilder Quarters() {
  EmfBuilder emf;
  emf.NoPen().SolidBrush(1, kRed).Rectangle({0, 0, 32, 24}).SolidBrush(2, kBlue).Rectangle({32, 24, 64, 48});
  return emf;
}

void ExpectQuarters(const PictureRaster& p) {
  ASSERT_EQ(p.width, 64);
  ASSERT_EQ(p.height, 48);
  ASSERT_EQ(p.pixels.size(), 64u * 48u);
  EXPECT_EQ(p.At(2, 2), kRed);
  EXPECT_EQ(p.At(29, 21), kRed);
  EXPECT_EQ(p.At(35, 27), kBlue);
  EXPECT_EQ(p.At(62, 46), kBlue);
  EXPECT_EQ(p.At(50, 10), kWhite);  // not painted: white
  EXPECT_EQ(p.At(10, 40), kWhite);
}

TEST(EmfDecoder, KnownShapesOnAKnownFrame) {
  ExpectQuarters(Decode(Quarters().Build()));
  // An ellipse inscribed in the frame: its centre is painted, the corners not.
  const PictureRaster p = Decode(EmfBuilder().NoPen().SolidBrush(1, kGreen)
                                     .Record(kEmrEllipse, {0, 0, 64, 48}).Build());
  EXPECT_EQ(p.At(32, 24), kGreen);
  EXPECT_EQ(p.At(1, 1), kWhite);
  EXPECT_EQ(p.At(62, 46), kWhite);
}

TEST(EmfDecoder, TheFrameNotTheOriginIsThePicturesTopLeft) {
  // The frame starts 10 mm right and 5 mm down: 40 and 20 device pixels.
  // Shapes drawn there land at the picture's top left; a black square
  // outside the frame is cut off.
  EmfBuilder emf;
  emf.Frame({1000, 500, 2600, 1700})
      .NoPen()
      .SolidBrush(3, MakeColour(0, 0, 0))
      .Rectangle({0, 0, 30, 15})
      .SolidBrush(1, kRed)
      .Rectangle({40, 20, 72, 44})
      .SolidBrush(2, kBlue)
      .Rectangle({72, 44, 104, 68});
  const PictureRaster p = Decode(emf.Build());
  ExpectQuarters(p);
  for (uint32_t pixel : p.pixels) ASSERT_NE(pixel, MakeColour(0, 0, 0));
}

TEST(EmfDecoder, TheFrameIsStretchedOntoTheWholeBitmap) {
  // 3.2 pixels a millimetre: a 10.16 mm frame is 32.512 device pixels and a
  // 33-pixel picture. Red left of device x = 16, blue right of it: no white
  // row or column is left at the edges, and the split lands near the middle.
  EmfBuilder emf;
  emf.Device(1024, 768, 320, 240)
      .Frame({0, 0, 1016, 1016})
      .NoPen()
      .SolidBrush(1, kRed)
      .Rectangle({-5, -5, 16, 100})
      .SolidBrush(2, kBlue)
      .Rectangle({16, -5, 100, 100});
  const PictureRaster p = Decode(emf.Build());
  ASSERT_EQ(p.width, 33);
  ASSERT_EQ(p.height, 33);
  for (int y : {0, 16, 32}) {
    EXPECT_EQ(p.At(0, y), kRed) << y;
    EXPECT_EQ(p.At(15, y), kRed) << y;
    EXPECT_EQ(p.At(17, y), kBlue) << y;
    EXPECT_EQ(p.At(32, y), kBlue) << y;
  }
}

struct SizeCase {
  EmfRect frame;
  int32_t pixelsX, pixelsY, millimetresX, millimetresY;
  int width, height;
};

class EmfSize : public ::testing::TestWithParam<SizeCase> {};

// width = MulDiv(right - left, szlDevice.cx, szlMillimeters.cx * 100), and
// the same for the height: rounded to nearest, halves away from zero, and
// no extra pixel for the frame's inclusive right and bottom edges.
TEST_P(EmfSize, FrameInReferenceDevicePixels) {
  const SizeCase& c = GetParam();
  const PictureRaster p =
      Decode(EmfBuilder().Frame(c.frame).Device(c.pixelsX, c.pixelsY, c.millimetresX, c.millimetresY).Build());
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.pixels, std::vector<uint32_t>(size_t(c.width) * c.height, kWhite));
}

INSTANTIATE_TEST_SUITE_P(
    MulDiv, EmfSize,
    ::testing::Values(SizeCase{{0, 0, 1600, 1200}, 400, 300, 100, 75, 64, 48},
                      SizeCase{{0, 0, 1599, 1201}, 400, 300, 100, 75, 64, 48},          // 63.96, 48.04
                      SizeCase{{-300, -300, 1300, 900}, 400, 300, 100, 75, 64, 48},     // only the extent counts
                      SizeCase{{0, 0, 1016, 1015}, 1024, 768, 320, 240, 33, 32},        // 32.512, 32.48
                      SizeCase{{0, 0, 100, 300}, 1, 1, 2, 2, 1, 2},                     // 0.5 -> 1, 1.5 -> 2
                      SizeCase{{0, 0, 1000, 1000}, 400, 600, 100, 100, 40, 60},         // its own scale per axis
                      SizeCase{{0, 0, 2100, 2970}, 1920, 1080, 508, 286, 79, 112}));    // A4 on a screen

TEST(EmfDecoder, EmptyOrInvertedFramesAndDevicesAreRefused) {
  for (const EmfBuilder& emf : {EmfBuilder().Frame({0, 0, 0, 1200}), EmfBuilder().Frame({1600, 0, 0, 1200}),
                                EmfBuilder().Frame({0, 0, 1, 1}),  // 0.04 pixels
                                EmfBuilder().Device(0, 300, 100, 75), EmfBuilder().Device(400, 300, 0, 75),
                                EmfBuilder().Device(400, -300, 100, 75),
                                EmfBuilder().Frame({INT32_MIN, 0, INT32_MAX, 1200})}) {
    EXPECT_THROW(Decode(emf.Build()), PictureLoadError);
  }
}

TEST(EmfDecoder, BombsAreRefusedBeforeDrawing) {
  // 100 pixels a millimetre: the frame's 0.01 mm units are pixels.
  const auto bomb = [](int32_t w, int32_t h) {
    return EmfBuilder().Device(1000, 1000, 10, 10).Frame({0, 0, w, h}).SolidBrush(1, kRed).Rectangle({0, 0, w, h}).Build();
  };
  for (const Bytes& b : {bomb(100000, 100000), bomb(70000, 10), bomb(10, 70000), bomb(20000, 20000)}) {
    EXPECT_NE(ErrorOf(b).find("too large"), std::string::npos) << ErrorOf(b);
  }
  EXPECT_EQ(Decode(bomb(65535, 2)).width, 65535);  // a side at the limit is fine
}

TEST(EmfDecoder, EveryTruncationIsRefused) {
  const Bytes whole = Quarters().Build();
  for (size_t keep = 0; keep < whole.size(); ++keep) {
    EXPECT_THROW(Decode(Bytes(whole.begin(), whole.begin() + keep)), PictureLoadError) << keep;
  }
}

TEST(EmfDecoder, DamagedHeadersAndRecordChainsAreRefused) {
  const Bytes good = Quarters().Build();
  const auto patched = [&](size_t offset, uint32_t value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  const size_t firstRecord = 88;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"not a header", patched(0, 2)},
      {"no signature", patched(40, 0x464D4521)},
      {"header size too small", patched(4, 84)},
      {"header size beyond the file", patched(4, 0x10000)},
      {"file size beyond the file", patched(48, static_cast<uint32_t>(good.size() + 4))},
      {"file size inside the header", patched(48, 40)},
      {"record of size 0", patched(firstRecord + 4, 0)},
      {"record size not a multiple of 4", patched(firstRecord + 4, 13)},
      {"record beyond the end", patched(firstRecord + 4, 0x7FFFFFF0)},
      {"a second header", patched(firstRecord, 1)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_THROW(Decode(bytes), PictureLoadError) << name;
  EXPECT_THROW(DecodeEmf(nullptr, 0), PictureLoadError);
}

TEST(EmfDecoder, MissingEndRecordAndUnknownRecordsAreTolerated) {
  ExpectQuarters(Decode(Quarters().WithoutEndRecord().Build()));
  EmfBuilder emf = Quarters();
  emf.Record(200, {1, 2, 3}).Record(0x7FFFFFFF, {}).Rectangle({0, 0, 0, 0});
  ExpectQuarters(Decode(emf.Build()));
}

TEST(EmfDecoder, MappingModesAreApplied) {
  // MM_ANISOTROPIC: a 1000 x 1000 window on the 64 x 48 pixel viewport.
  EmfBuilder emf;
  emf.Record(kEmrSetMapMode, {8})
      .Record(kEmrSetWindowExtEx, {1000, 1000})
      .Record(kEmrSetViewportExtEx, {64, 48})
      .NoPen()
      .SolidBrush(1, kRed)
      .Rectangle({0, 0, 500, 500})
      .SolidBrush(2, kBlue)
      .Rectangle({500, 500, 1000, 1000});
  ExpectQuarters(Decode(emf.Build()));
}

TEST(EmfDecoder, DualEmfPlusFilesDrawTheirGdiRecords) {
  // EMF+ records travel in comments ("EMF+", then the records); a dual file
  // also holds the same drawing as plain records, which is what is drawn.
  const auto plus = [](std::initializer_list<uint32_t> words) {
    Bytes payload;
    Put32(payload, static_cast<uint32_t>(4 + 4 * words.size()));  // cbData
    Put32(payload, 0x2B464D45);                                   // "EMF+"
    for (uint32_t w : words) Put32(payload, w);
    return payload;
  };
  EmfBuilder emf;
  emf.RawRecord(kEmrComment, plus({0x00014001, 28, 16, 0xDBC01002, 1, 96, 96}))  // EmfPlusHeader
      .RawRecord(kEmrComment, plus({0xC000400A, 28, 16, 0xFFFF0000, 1, 0x00000000, 0x00180020}))  // FillRects
      .NoPen()
      .SolidBrush(1, kRed)
      .Rectangle({0, 0, 32, 24})
      .SolidBrush(2, kBlue)
      .Rectangle({32, 24, 64, 48})
      .RawRecord(kEmrComment, plus({0x00004002, 12, 0}));  // EmfPlusEndOfFile
  ExpectQuarters(Decode(emf.Build()));
}

TEST(EmfDecoder, ARendererAbortIsAFailedLoad) {
  // A font two billion pixels high makes librsvg abort the process that
  // draws; the caller only sees the load fail.
  Bytes font;
  Put32(font, 1);  // handle
  for (uint32_t v : {uint32_t(-2000000000), 0u, 0u, 0u, 400u}) Put32(font, v);
  for (int i = 0; i < 8; ++i) font.push_back(0);
  for (char c : std::string("Arial")) {
    font.push_back(static_cast<uint8_t>(c));
    font.push_back(0);
  }
  font.resize(4 + 92, 0);
  Bytes text;
  for (uint32_t v : {0u, 0u, 100u, 100u, 1u}) Put32(text, v);  // bounds, graphics mode
  for (float f : {1.0f, 1.0f}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(text, bits);
  }
  const uint32_t stringOffset = 8 + 16 + 4 + 8 + 8 + 4 + 4 + 4 + 16 + 4;
  for (uint32_t v : {10u, 10u, 5u, stringOffset, 0u, 0u, 0u, 0u, 0u, 0u}) Put32(text, v);
  for (char c : std::string("Hello")) {
    text.push_back(static_cast<uint8_t>(c));
    text.push_back(0);
  }
  text.resize(text.size() + 2, 0);
  EmfBuilder emf;
  emf.RawRecord(kEmrExtCreateFontIndirectW, font).Record(kEmrSelectObject, {1}).RawRecord(kEmrExtTextOutW, text);
  EXPECT_THROW(Decode(emf.Build()), PictureLoadError);
  ExpectQuarters(Decode(Quarters().Build()));  // and the next file loads as usual
}

}  // namespace
}  // namespace litho::emftest
