/*
 * Sums each pixel's three channels into a 16-bit raster and finds the largest sum in the same
 * pass.
 */
#include "toolpath/brightness.h"

#include <algorithm>

namespace litho {

int SurveyBrightness(const PictureRaster& picture, BrightnessRaster& out) {
  out.width = picture.width;
  out.height = picture.height;
  // Widened before multiplying, so a large picture's count cannot overflow int; an empty one gives
  // no values and returns 0.
  const size_t count = picture.Empty() ? 0 : static_cast<size_t>(picture.width) * picture.height;
  out.values.assign(count, 0);
  int maxBrightness = 0;
  const uint32_t* in = picture.pixels.data();
  uint16_t* values = out.values.data();
  for (size_t i = 0; i < count; ++i) {
    const int b = PixelBrightness(in[i]);
    // At most 3 x 255 = 765, so the narrowing loses nothing.
    values[i] = static_cast<uint16_t>(b);
    maxBrightness = std::max(maxBrightness, b);
  }
  return maxBrightness;
}

}  // namespace litho
