// Phone photos: the EXIF orientation tag read from a JPEG, damaged tags
// ignored, and the picture turned upright for each of the eight orientations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "exif_jpeg.h"
#include "picture/exif_orientation.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_loader.h"
#include "temp_folder.h"

namespace litho {
namespace {

using namespace exiffixture;

int OrientationOf(const std::vector<uint8_t>& jpeg) { return JpegExifOrientation(jpeg.data(), jpeg.size()); }

// The block names of a picture made of kBlock-square flat blocks, row by row,
// read at each block's centre; '?' for a colour that is none of them.
std::vector<std::string> BlocksOf(const PictureRaster& picture) {
  std::vector<std::string> rows;
  for (int by = 0; by * kBlock < picture.height; ++by) {
    std::string row;
    for (int bx = 0; bx * kBlock < picture.width; ++bx) {
      const uint32_t c = picture.At(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2);
      char found = '?';
      for (char name : std::string("RGBWKY")) {
        const uint32_t want = BlockColour(name);
        bool near = true;
        for (int shift : {0, 8, 16}) {
          near = near && std::abs(int((c >> shift) & 0xFF) - int((want >> shift) & 0xFF)) <= 24;
        }
        if (near) found = name;
      }
      row += found;
    }
    rows.push_back(row);
  }
  return rows;
}

// What a viewer shows for each orientation of the stored blocks
//   R G B
//   W K Y
struct Upright {
  int orientation;
  std::vector<std::string> blocks;
};
const Upright kUpright[] = {
    {1, {"RGB", "WKY"}},
    {2, {"BGR", "YKW"}},             // mirrored left-right
    {3, {"YKW", "BGR"}},             // half a turn
    {4, {"WKY", "RGB"}},             // mirrored top-bottom
    {5, {"RW", "GK", "BY"}},         // mirrored on the diagonal from the top left
    {6, {"WR", "KG", "YB"}},         // a quarter turn clockwise
    {7, {"YB", "KG", "WR"}},         // mirrored on the other diagonal
    {8, {"BY", "GK", "RW"}},         // a quarter turn anticlockwise
};

TEST(ExifOrientation, EachOrientationTurnsThePictureUpright) {
  const std::vector<uint8_t> plain = BlocksJpeg();
  ASSERT_EQ(BlocksOf(DecodeJpeg(plain.data(), plain.size())), (std::vector<std::string>{"RGB", "WKY"}));
  for (const Upright& u : kUpright) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "orientation " << u.orientation << (bigEndian ? " MM" : " II"));
      const std::vector<uint8_t> jpeg = WithSegment(plain, ExifSegment(OrientationTiff(u.orientation, bigEndian)));
      ASSERT_EQ(OrientationOf(jpeg), u.orientation);
      PictureRaster picture = DecodeJpeg(jpeg.data(), jpeg.size());
      EXPECT_EQ(BlocksOf(picture), (std::vector<std::string>{"RGB", "WKY"}));  // the decoder ignores the tag
      TurnUpright(picture, OrientationOf(jpeg));
      EXPECT_EQ(picture.pixels.size(), size_t(picture.width) * size_t(picture.height));
      EXPECT_EQ(BlocksOf(picture), u.blocks);
    }
  }
}

TEST(ExifOrientation, ReadFromTheFileOfAJpegOnly) {
  testing::TempFolder folder;
  const std::vector<uint8_t> jpeg = WithSegment(BlocksJpeg(), ExifSegment(OrientationTiff(6)));
  std::ofstream(folder.File("photo.jpg"), std::ios::binary) << AsString(jpeg);
  // The same bytes after a bitmap's first two: no JPEG, whatever it is named.
  std::ofstream(folder.File("photo.bmp"), std::ios::binary) << "BM" << AsString(jpeg);
  std::ofstream(folder.File("empty.jpg"), std::ios::binary) << "";
  EXPECT_EQ(PictureFileOrientation(folder.File("photo.jpg")), 6);
  EXPECT_EQ(PictureFileOrientation(folder.File("photo.bmp")), 1);
  EXPECT_EQ(PictureFileOrientation(folder.File("empty.jpg")), 1);
  EXPECT_EQ(PictureFileOrientation(folder.File("missing.jpg")), 1);
  EXPECT_EQ(PictureFileOrientation(folder.Path().string()), 1);  // a folder

  PictureRaster picture;
  ASSERT_TRUE(LoadPicture(folder.File("photo.jpg"), picture));
  TurnUpright(picture, PictureFileOrientation(folder.File("photo.jpg")));
  EXPECT_EQ(BlocksOf(picture), (std::vector<std::string>{"WR", "KG", "YB"}));
}

TEST(ExifOrientation, WhereTheTagMayStand) {
  const std::vector<uint8_t> plain = BlocksJpeg();
  const std::vector<uint8_t> exif = ExifSegment(OrientationTiff(8));
  // After a JFIF segment, after an XMP segment (also APP1), after fill bytes.
  const std::vector<uint8_t> jfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  std::vector<uint8_t> xmp = {0xFF, 0xE1, 0x00, 0x0C, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.'};
  std::vector<uint8_t> filled = exif;
  filled.insert(filled.begin(), {0xFF, 0xFF});
  EXPECT_EQ(OrientationOf(WithSegment(WithSegment(plain, exif), jfif)), 8);
  EXPECT_EQ(OrientationOf(WithSegment(WithSegment(plain, exif), xmp)), 8);
  EXPECT_EQ(OrientationOf(WithSegment(plain, filled)), 8);
  // The tag after others in IFD0.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                               0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'B', 'C', 0,  // Make, ASCII
                               0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,        // Orientation 3
                               0, 0, 0, 0};
  EXPECT_EQ(OrientationOf(WithSegment(plain, ExifSegment(tiff))), 3);
  // The first EXIF segment counts.
  EXPECT_EQ(OrientationOf(WithSegment(WithSegment(plain, ExifSegment(OrientationTiff(2))), exif)), 8);
}

// Each damage leaves the picture as stored: orientation 1.
TEST(ExifOrientation, DamagedTagsAreIgnored) {
  const std::vector<uint8_t> plain = BlocksJpeg();
  const std::vector<uint8_t> good = OrientationTiff(6);
  auto tiffWith = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> t = good;
    for (size_t i = 0; i < bytes.size(); ++i) t[at + i] = bytes[i];
    return t;
  };
  auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + keep); };
  struct Case {
    const char* what;
    std::vector<uint8_t> tiff;
  };
  const Case cases[] = {
      {"value 0", tiffWith(18, {0, 0})},
      {"value 9", tiffWith(18, {9, 0})},
      {"value 0x0600 (a 6 in the wrong byte)", tiffWith(18, {0, 6})},
      {"type LONG", tiffWith(10, {4, 0})},
      {"two values", tiffWith(12, {2, 0, 0, 0})},
      {"no values", tiffWith(12, {0, 0, 0, 0})},
      {"byte order XX", tiffWith(0, {'X', 'X'})},
      {"byte order IM", tiffWith(0, {'I', 'M'})},
      {"magic 43", tiffWith(2, {43, 0})},
      {"IFD0 past the end", tiffWith(4, {0xF0, 0, 0, 0})},
      {"IFD0 at 0xFFFFFFFF", tiffWith(4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"IFD0 inside the header", tiffWith(4, {2, 0, 0, 0})},
      {"IFD0 at the last byte", tiffWith(4, {uint8_t(good.size() - 1), 0, 0, 0})},
      {"no entries", tiffWith(8, {0, 0})},
      {"entries run past the end", tiffWith(8, {0xFF, 0xFF})},
      {"entry cut off", cut(20)},
      {"directory cut off", cut(9)},
      {"header cut off", cut(7)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OrientationOf(WithSegment(plain, ExifSegment(c.tiff))), 1);
  }

  const std::vector<uint8_t> exif = ExifSegment(good);
  auto segmentWith = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> s = exif;
    for (size_t i = 0; i < bytes.size(); ++i) s[at + i] = bytes[i];
    return s;
  };
  std::vector<uint8_t> afterScan = plain;  // a tag after the scan's start is not read
  afterScan.insert(afterScan.end() - 2, exif.begin(), exif.end());
  const std::vector<uint8_t> withExif = WithSegment(plain, exif);
  struct Whole {
    const char* what;
    std::vector<uint8_t> jpeg;
  };
  const Whole wholes[] = {
      {"no EXIF segment", plain},
      {"segment longer than the file", WithSegment(plain, segmentWith(2, {0xFF, 0xFF}))},
      {"segment length 1", WithSegment(plain, segmentWith(2, {0, 1}))},
      {"segment length cuts the header", WithSegment(plain, segmentWith(2, {0, 7}))},
      {"Exif without its two zero bytes", WithSegment(plain, segmentWith(8, {'x'}))},
      {"APP2 holding EXIF", WithSegment(plain, segmentWith(1, {0xE2}))},
      {"tag after the scan starts", afterScan},
      {"no start of image", std::vector<uint8_t>(withExif.begin() + 2, withExif.end())},
      {"file ends inside the segment", std::vector<uint8_t>(withExif.begin(), withExif.begin() + 20)},
      {"file ends after a marker byte", {0xFF, 0xD8, 0xFF}},
      {"file ends in a length", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}},
      {"garbage where a marker belongs", WithSegment(plain, std::vector<uint8_t>{0x12, 0x34})},
      {"only the start of image", {0xFF, 0xD8}},
      {"nothing", {}},
  };
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(OrientationOf(w.jpeg), 1);
  }
  EXPECT_EQ(JpegExifOrientation(nullptr, 0), 1);
}

TEST(ExifOrientation, TurningLeavesOtherValuesAndEmptyPicturesAlone) {
  PictureRaster picture;
  picture.width = 2;
  picture.height = 1;
  picture.pixels = {1, 2};
  for (int orientation : {-1, 0, 1, 9, 1000}) {
    TurnUpright(picture, orientation);
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{1, 2}));
  }
  PictureRaster empty;
  for (int orientation = 1; orientation <= 8; ++orientation) TurnUpright(empty, orientation);
  EXPECT_TRUE(empty.Empty());
  // A single row and a single column turn too: the row 1 2 a quarter turn
  // clockwise is the column 1 over 2, and that, turned again, the row 2 1.
  TurnUpright(picture, 6);
  EXPECT_EQ(picture.width, 1);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{1, 2}));
  TurnUpright(picture, 6);
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{2, 1}));
}

}  // namespace
}  // namespace litho
