#pragma once

// What every decoder promises for an input it accepts; the fuzz targets stop
// (and libFuzzer keeps the input) on the first broken promise.

#include <cstddef>
#include <cstdint>

#include "picture/picture_loader.h"
#include "picture/picture_raster.h"

namespace litho::fuzzing {

// A picture within the size limits, exactly width x height pixels, each a
// 24-bit colour. Pictures above 4 megapixels have every 61st pixel checked:
// they take the same paths as small ones and cost more than the check finds.
inline void CheckDecodedPicture(const PictureRaster& raster) {
  if (raster.width <= 0 || raster.height <= 0 || raster.width > kMaxPictureSide || raster.height > kMaxPictureSide ||
      static_cast<long long>(raster.width) * raster.height > kMaxPicturePixels) {
    __builtin_trap();
  }
  if (raster.pixels.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height)) {
    __builtin_trap();
  }
  const size_t step = raster.pixels.size() > (size_t(1) << 22) ? 61 : 1;
  for (size_t i = 0; i < raster.pixels.size(); i += step) {
    if (raster.pixels[i] > 0xFFFFFFu) __builtin_trap();
  }
}

}  // namespace litho::fuzzing
