#pragma once

#include "toolpath/brightness.h"

namespace litho {

// The size a picture of `width` x `height` pixels takes for a stepover:
// `positions` cutter positions along the dimension that is given (the width
// when `alongWidth`), the other side in proportion, max(1, round(other x
// positions / given)), rounding half up.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize ResampledSize(int width, int height, bool alongWidth, int positions);

// The brightness grid at a new size, each target pixel the area average of
// the source pixels it covers, exactly in integers: in units of 1/newWidth
// of a source pixel, target column i covers [i W, (i + 1) W) and source
// column x covers [x W', (x + 1) W'); rows likewise. The average
// S / (W H), with S the sum of brightness x overlap, is rounded half up.
// Returns the new grid's largest brightness.
int ResampleBrightness(const BrightnessRaster& source, PictureSize size, BrightnessRaster& out);

}  // namespace litho
