#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/gif_decoder.h"
#include "picture/picture_loader.h"
#include "pictures.h"

namespace litho {
namespace {

using namespace litho::testing;
using namespace litho::testing::colours;

const uint32_t K = kBlack, R = kRed, G = kGreen, B = kBlue, W = kWhite;
const std::vector<Rgb> kFour = {kRgbRed, kRgbGreen, kRgbBlue, kRgbWhite};

PictureRaster Decode(const Bytes& file) { return DecodeGif(file.data(), file.size()); }

struct GifCase {
  std::string name;
  GifLayout layout;
  int width, height;
  std::vector<uint32_t> expected;  // rows from the top
};
void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }

// A graphic control extension that makes index 0 transparent.
const Bytes kTransparentZero = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};

std::vector<GifCase> Variants() {
  std::vector<GifCase> cases;
  cases.push_back({"FrameInsideTheScreen",
                   {.width = 4, .height = 3, .palette = kFour, .background = 2,
                    .images = {{.left = 1, .top = 1, .width = 2, .height = 1, .indices = {0, 3}}}},
                   4, 3, {B, B, B, B, B, R, W, B, B, B, B, B}});
  cases.push_back({"FrameBeyondTheScreen",
                   {.width = 2, .height = 2, .palette = kFour, .background = 3,
                    .images = {{.left = 1, .top = 1, .width = 3, .height = 2, .indices = {0, 1, 2, 2, 1, 0}}}},
                   4, 3, {W, W, W, W, W, R, G, B, W, B, G, R}});
  cases.push_back({"NoGlobalTableBlackAround",
                   {.width = 3, .height = 2, .background = 1,
                    .images = {{.left = 1, .width = 1, .height = 1, .palette = {kRgbGreen}, .indices = {0}}}},
                   3, 2, {K, G, K, K, K, K}});
  cases.push_back({"LocalTableWins",
                   {.width = 2, .height = 1, .palette = {kRgbRed, kRgbGreen},
                    .images = {{.width = 2, .height = 1, .palette = {kRgbBlue, kRgbWhite}, .indices = {0, 1}}}},
                   2, 1, {B, W}});
  cases.push_back({"TransparencyIgnored",
                   {.width = 3, .height = 1, .palette = {kRgbRed, kRgbGreen}, .background = 1,
                    .extensions = kTransparentZero,
                    .images = {{.width = 3, .height = 1, .indices = {0, 1, 0}}}},
                   3, 1, {R, G, R}});
  cases.push_back({"IndicesBeyondTheTableAreBlack",
                   {.width = 4, .height = 1, .palette = {kRgbRed, kRgbGreen}, .background = 7,
                    .images = {{.width = 3, .height = 1, .indices = {0, 1, 5}}}},
                   4, 1, {R, G, K, K}});
  cases.push_back({"OnlyTheFirstFrame",
                   {.width = 2, .height = 1, .palette = kFour,
                    .images = {{.width = 2, .height = 1, .indices = {0, 1}},
                               {.width = 2, .height = 1, .indices = {3, 3}}}},
                   2, 1, {R, G}});
  {
    // 600 pixels: several clear codes and data sub-blocks.
    GifCase c{"ManySubBlocks", {.width = 40, .height = 15, .palette = kFour}, 40, 15, {}};
    GifImage im{.width = 40, .height = 15};
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 40; ++x) {
        im.indices.push_back(uint8_t((x + y) % 4));
        c.expected.push_back(kFour[(x + y) % 4].Colour());
      }
    }
    c.layout.images.push_back(im);
    cases.push_back(c);
  }
  return cases;
}

class GifVariant : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifVariant, DecodesKnownPixels) {
  const GifCase& c = GetParam();
  ExpectPicture(Decode(BuildGif(c.layout)), c.width, c.height, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gif, GifVariant, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

// Written by ImageMagick (-interlace GIF): a 3x10 gradient from white at the
// top to black at the bottom, whose rows are stored in the four passes.
TEST(Gif, InterlacedRowsArePutInPlace) {
  const Bytes data = ReadFixture("gif/gradient_interlaced.gif");
  ASSERT_FALSE(data.empty());
  std::vector<uint32_t> expected;
  for (int v : {255, 227, 198, 170, 142, 113, 85, 57, 28, 0}) {
    expected.insert(expected.end(), 3, MakeColour(uint8_t(v), uint8_t(v), uint8_t(v)));
  }
  ExpectPicture(Decode(data), 3, 10, expected);
}

// Later frames are never read: neither a broken one nor a huge one matters.
TEST(Gif, LaterFramesAreNotRead) {
  GifLayout s{.width = 2, .height = 1, .palette = kFour,
            .images = {{.width = 2, .height = 1, .indices = {2, 1}},
                       {.width = 2, .height = 1, .indices = {3, 3}}}};
  const Bytes full = BuildGif(s);
  const Bytes firstOnly = BuildGif({.width = 2, .height = 1, .palette = kFour, .images = {s.images[0]}});
  const size_t secondFrame = firstOnly.size() - 1;  // where the trailer was

  Bytes cut(full.begin(), full.begin() + secondFrame + 12);  // inside the second frame's data
  ExpectPicture(Decode(cut), 2, 1, {B, G});

  Bytes huge = full;
  huge[secondFrame + 5] = huge[secondFrame + 6] = 0xFF;  // width 65535
  huge[secondFrame + 7] = huge[secondFrame + 8] = 0xFF;  // height 65535
  ExpectPicture(Decode(huge), 2, 1, {B, G});
}

TEST(Gif, RefusesBadFiles) {
  const GifLayout good{.width = 2, .height = 2, .palette = kFour,
                     .images = {{.width = 2, .height = 2, .indices = {0, 1, 2, 3}}}};
  const Bytes valid = BuildGif(good);
  auto with = [&](auto change) {
    GifLayout s = good;
    change(s);
    return BuildGif(s);
  };
  Bytes notGif = valid;
  notGif[0] = 'P';
  Bytes badCodeSize = valid;
  badCodeSize[13 + 12 + 10] = 12;  // after header, colour table, image descriptor: LZW code size above 8
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"Empty", {}},
      {"NotAGif", notGif},
      {"HeaderCut", Bytes(valid.begin(), valid.begin() + 10)},
      {"ColourTableCut", Bytes(valid.begin(), valid.begin() + 20)},
      {"ImageDataCut", Bytes(valid.begin(), valid.end() - 4)},
      {"NoImage", with([](GifLayout& s) { s.images.clear(); })},
      {"ExtensionCut", with([](GifLayout& s) { s.extensions = {0x21, 0xFE, 10, 'a', 'b'}, s.images.clear(); })},
      {"ZeroWidthFrame", with([](GifLayout& s) { s.images[0].width = 0; })},
      {"BadLzwCodeSize", badCodeSize},
      {"ScreenTooLarge", with([](GifLayout& s) { s.width = s.height = 65535; })},
      {"TooManyPixels", with([](GifLayout& s) { s.width = s.height = 20000; })},
      {"FrameReachesPastTheLimit", with([](GifLayout& s) { s.images[0].left = 65534; })},
      {"FrameLargerThanItsData", with([](GifLayout& s) { s.images[0].width = s.images[0].height = 16000; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Decode(c.file), PictureLoadError);
  }
}

}  // namespace
}  // namespace litho
