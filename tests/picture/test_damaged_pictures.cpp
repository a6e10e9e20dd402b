// A JPEG whose data ends early or is damaged still loads, with the missing
// part filled in as libjpeg fills it; the loader says so when asked, and the
// pixels are the same whether it is asked or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_builder.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_loader.h"
#include "pictures.h"
#include "temp_folder.h"

namespace litho::testing {
namespace {

// Where the first scan's entropy-coded data starts: after the start-of-scan
// segment.
size_t ScanDataStart(const Bytes& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  ADD_FAILURE() << "no start of scan";
  return jpeg.size();
}

struct DamageCase {
  const char* name;
  Bytes file;
  bool endedEarly;
  bool damaged;
};

TEST(DamagedJpeg, LoadsAsBeforeAndSaysWhatHappened) {
  const Bytes whole = jpegfixture::DetailedJpeg(96, 64);
  const size_t scan = ScanDataStart(whole);
  ASSERT_LT(scan, whole.size() / 3);

  Bytes cutEarly(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3));
  Bytes endMarkerInside = whole;  // an end-of-image marker halfway through the scan
  const size_t middle = (scan + whole.size()) / 2;
  endMarkerInside[middle] = 0xFF;
  endMarkerInside[middle + 1] = 0xD9;
  Bytes badCodes = whole;  // a run of one bits: no Huffman code is all ones
  for (size_t i = middle; i < middle + 32; i += 2) {
    badCodes[i] = 0xFF;
    badCodes[i + 1] = 0x00;  // a stuffed 0xFF data byte
  }
  const DamageCase cases[] = {
      {"whole", whole, false, false},
      {"cut after a third", cutEarly, true, true},
      {"end marker inside the scan", endMarkerInside, false, true},
      {"bad Huffman codes", badCodes, false, true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fileName = WriteTempFile(std::string(c.name) + ".jpg", c.file);
    PictureRaster plain, noted;
    PictureDataWarnings warnings;
    warnings.damaged = !c.damaged;  // stale values are overwritten
    ASSERT_TRUE(LoadPicture(fileName, plain));
    ASSERT_TRUE(LoadPicture(fileName, noted, &warnings));
    EXPECT_EQ(warnings.endedEarly, c.endedEarly);
    EXPECT_EQ(warnings.damaged, c.damaged);
    EXPECT_EQ(noted.pixels, plain.pixels);
    EXPECT_EQ(noted.pixels, DecodeJpeg(c.file.data(), c.file.size()).pixels);
    ASSERT_EQ(noted.width, 96);
    ASSERT_EQ(noted.height, 64);
  }
}

TEST(DamagedJpeg, TheMissingPartIsFlatGrey) {
  const Bytes whole = jpegfixture::DetailedJpeg(96, 64);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3));
  PictureDataWarnings warnings;
  const PictureRaster p = DecodeJpeg(cut.data(), cut.size(), &warnings);
  EXPECT_TRUE(warnings.endedEarly);
  const std::vector<uint32_t> lastRow(p.pixels.end() - p.width, p.pixels.end());
  EXPECT_EQ(std::count(lastRow.begin(), lastRow.end(), MakeColour(128, 128, 128)), p.width);
  EXPECT_NE(p.At(0, 0), MakeColour(128, 128, 128)) << "the first rows are the picture's own";
}

TEST(DamagedJpeg, OtherKindsAndUnknownNamesReportNothing) {
  BmpLayout bmp{.width = 1, .height = 1, .bitCount = 24};
  bmp.pixels = PadRows({{0, 0, 255}});
  PictureRaster out;
  PictureDataWarnings warnings{true, true};
  ASSERT_TRUE(LoadPicture(WriteTempFile("red.bmp", BuildBmp(bmp)), out, &warnings));
  EXPECT_FALSE(warnings.Any());
  warnings = {true, true};
  EXPECT_FALSE(LoadPicture(WriteTempFile("red.tif", BuildBmp(bmp)), out, &warnings));
  EXPECT_FALSE(warnings.Any());
}

}  // namespace
}  // namespace litho::testing
