#pragma once

// A small JPEG of six flat colour blocks, and the EXIF segment that phone
// cameras put in front of the picture to record its orientation.

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpeg_builder.h"
#include "picture/picture_raster.h"

namespace litho::exiffixture {

// The blocks as stored, three across and two down, 16 pixels square so that
// each fills whole colour-sampling units and decodes flat:
//   R G B
//   W K Y
inline constexpr int kBlock = 16;
inline constexpr const char* kStoredBlocks[] = {"RGB", "WKY"};

inline uint32_t BlockColour(char name) {
  switch (name) {
    case 'R': return MakeColour(255, 0, 0);
    case 'G': return MakeColour(0, 255, 0);
    case 'B': return MakeColour(0, 0, 255);
    case 'W': return MakeColour(255, 255, 255);
    case 'K': return MakeColour(0, 0, 0);
    default: return MakeColour(255, 255, 0);  // 'Y'
  }
}

// The blocks' JPEG, with no EXIF segment.
inline std::vector<uint8_t> BlocksJpeg() {
  return jpegfixture::EncodeJpeg(
      3 * kBlock, 2 * kBlock, 3, JCS_RGB, JCS_UNKNOWN,
      [](int x, int y, int ch) { return (BlockColour(kStoredBlocks[y / kBlock][x / kBlock]) >> (8 * ch)) & 0xFF; },
      95);
}

// A TIFF structure (byte order "II" or "MM") whose IFD0 holds one entry: the
// Orientation tag (0x0112), one SHORT of `orientation`.
inline std::vector<uint8_t> OrientationTiff(int orientation, bool bigEndian = false) {
  std::vector<uint8_t> t;
  auto u16 = [&](unsigned v) {
    if (bigEndian) t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
    else t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto u32 = [&](unsigned v) {
    if (bigEndian) u16(v >> 16), u16(v & 0xFFFF);
    else u16(v & 0xFFFF), u16(v >> 16);
  };
  t.push_back(bigEndian ? 'M' : 'I');
  t.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);            // IFD0 right after the header
  u16(1);            // one entry
  u16(0x0112);       // Orientation
  u16(3);            // SHORT
  u32(1);            // one of them
  u16(orientation);  // the value, in the first half of the value field
  u16(0);
  u32(0);  // no next directory
  return t;
}

// An APP1 segment of "Exif\0\0" and `tiff`.
inline std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff) {
  const size_t length = 2 + 6 + tiff.size();
  std::vector<uint8_t> s = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  for (const uint8_t b : tiff) s.push_back(b);  // (an insert of an empty range draws a false GCC 12 warning)
  return s;
}

// `jpeg` with `segment` put right after its start-of-image marker.
inline std::vector<uint8_t> WithSegment(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& segment) {
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace litho::exiffixture
