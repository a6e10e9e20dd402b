#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace litho {

// A picture as the toolpath sees it: width x height pixels, row 0 at the top,
// each pixel a 24-bit colour with red in the low byte, green in the next and
// blue in the third (the top byte is 0).
struct PictureRaster {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height, row by row from the top

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// What a decoder noticed while still delivering a whole picture: the file
// ended before the last pixel, or some of its data was damaged. The missing
// or unreadable part is filled in, so the picture is not what was saved.
struct PictureDataWarnings {
  bool endedEarly = false;
  bool damaged = false;
  bool Any() const { return endedEarly || damaged; }
};

inline constexpr uint32_t MakeColour(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

}  // namespace litho
