#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture_raster.h"

namespace litho {

// Brightness of a colour: red + green + blue, 0 (black) to 765 (white),
// no weighting of the channels.
inline int PixelBrightness(uint32_t colour) {
  return int(colour & 0xFF) + int((colour >> 8) & 0xFF) + int((colour >> 16) & 0xFF);
}

inline constexpr int kMaxPixelBrightness = 765;

// The brightness of every pixel, row by row from the top, computed once.
struct BrightnessRaster {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> values;

  const uint16_t* Row(int y) const { return values.data() + static_cast<size_t>(y) * width; }
};

// Measures every pixel; returns the largest brightness (0: all black).
int SurveyBrightness(const PictureRaster& picture, BrightnessRaster& out);

}  // namespace litho
