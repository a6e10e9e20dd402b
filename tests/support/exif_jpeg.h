#pragma once

// A small JPEG of six flat colour blocks, and the EXIF segment that phone
// cameras put in front of the picture to record its orientation.

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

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
  const int width = 3 * kBlock, height = 2 * kBlock;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      const uint32_t c = BlockColour(kStoredBlocks[y / kBlock][x / kBlock]);
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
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
