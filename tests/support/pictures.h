#pragma once

// Pictures for the tests: rasters from rows of colours, and picture files
// built byte by byte (Windows bitmaps, GIFs, enhanced metafiles) so that each
// test shows exactly what its file holds.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "picture/picture_raster.h"

namespace litho::testing {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
  uint32_t Colour() const { return MakeColour(r, g, b); }
};

// Named colours, apart so that a test may keep its own meaning of a name.
namespace colours {
inline constexpr Rgb kRgbBlack{0, 0, 0}, kRgbWhite{255, 255, 255}, kRgbRed{255, 0, 0}, kRgbGreen{0, 255, 0},
    kRgbBlue{0, 0, 255}, kRgbGrey{128, 128, 128};
inline constexpr uint32_t kBlack = MakeColour(0, 0, 0), kWhite = MakeColour(255, 255, 255),
                          kRed = MakeColour(255, 0, 0), kGreen = MakeColour(0, 255, 0), kBlue = MakeColour(0, 0, 255),
                          kGrey = MakeColour(128, 128, 128), kYellow = MakeColour(255, 255, 0),
                          kCyan = MakeColour(0, 255, 255), kMagenta = MakeColour(255, 0, 255);
}  // namespace colours

// Little-endian 16 and 32-bit words, as every format here stores them.
void Put16(Bytes& b, uint32_t v);
void Put32(Bytes& b, uint32_t v);

// Bytes from hexadecimal digits: "424D" gives 'B', 'M'.
Bytes FromHex(const std::string& hex);

// A raster from rows of colours, top row first.
PictureRaster Picture(const std::vector<std::vector<uint32_t>>& rows);

// ---- Windows bitmaps ----

struct BmpLayout {
  uint32_t headerSize = 40;  // 12 (OS/2 core), 40, 52, 56, 108 (V4), 124 (V5)
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;          // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::vector<uint32_t> masks = {};  // red, green, blue: after a 40-byte header, inside a longer one
  std::vector<Rgb> palette = {};
  uint32_t colorsUsed = 0;
  Bytes pixels = {};  // exactly as stored in the file
};

// Rows as stored, each padded with zeros to a multiple of 4 bytes.
Bytes PadRows(std::initializer_list<Bytes> rows);

Bytes BuildBmp(const BmpLayout& layout);

// The plainest bitmap of a raster: 40-byte header, 24 bits, rows bottom-up.
Bytes Bitmap24(const PictureRaster& picture);

// ---- GIF ----

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<Rgb> palette = {};  // local colour table; empty: none
  Bytes indices = {};             // width * height, rows from the top
};

struct GifLayout {
  int width = 0, height = 0;      // logical screen
  std::vector<Rgb> palette = {};  // global colour table; empty: none
  int background = 0;
  Bytes extensions = {};  // raw blocks written before the first image
  std::vector<GifImage> images = {};
};

// LZW data with 8-bit literals only: a clear code every 250 literals keeps
// the code width at 9 bits, so no compression table is needed.
Bytes LzwLiterals(const Bytes& indices);

Bytes BuildGif(const GifLayout& layout);

// ---- Enhanced metafiles ----

// Record types.
inline constexpr uint32_t kEmrSetWindowExtEx = 9, kEmrSetViewportExtEx = 11, kEmrEof = 14, kEmrSetMapMode = 17,
                          kEmrSelectObject = 37, kEmrCreateBrushIndirect = 39, kEmrEllipse = 42, kEmrRectangle = 43,
                          kEmrComment = 70, kEmrExtCreateFontIndirectW = 82, kEmrExtTextOutW = 84;
inline constexpr uint32_t kNullPen = 0x80000008;  // stock object

struct EmfRect {
  int32_t left, top, right, bottom;
};

// An enhanced metafile: the header, the given records, an end record. The
// frame is in 0.01 mm; the reference device by default has 4 pixels a
// millimetre.
class EmfBuilder {
 public:
  EmfBuilder& Frame(EmfRect frame);
  EmfBuilder& Device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY);
  // A record of 32-bit words.
  EmfBuilder& Record(uint32_t type, std::initializer_list<uint32_t> words);
  EmfBuilder& RawRecord(uint32_t type, const Bytes& payload);
  EmfBuilder& SolidBrush(uint32_t handle, uint32_t colour);
  EmfBuilder& NoPen() { return Record(kEmrSelectObject, {kNullPen}); }
  EmfBuilder& Rectangle(EmfRect r);
  // Creates font `handle` (a LOGFONTW: the height in logical units, normal
  // weight, the face name) and selects it.
  EmfBuilder& Font(uint32_t handle, int32_t height, const std::string& face);
  // Text with its reference point at (x, y) and an advance for every
  // character, as drawing programs write their labels.
  EmfBuilder& Label(int32_t x, int32_t y, const std::string& text, uint32_t advance);
  EmfBuilder& WithoutEndRecord();

  Bytes Build() const;

 private:
  size_t RecordCount() const;

  EmfRect frame_{0, 0, 1600, 1200};
  std::array<int32_t, 2> device_{400, 300};
  std::array<int32_t, 2> millimetres_{100, 75};
  Bytes records_;
  bool withEof_ = true;
};

// ---- files ----

// A picture file kept in tests/picture/fixtures (written by other programs).
Bytes ReadFixture(const std::string& relativeName);

// ---- checks ----

// Fails the test at the first pixel that differs, naming it.
void ExpectPicture(const PictureRaster& r, int width, int height, const std::vector<uint32_t>& rowsFromTop);

}  // namespace litho::testing
