#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_raster.h"

namespace litho {

// Decodes a JPEG held in memory into 24-bit colour.
// Throws PictureLoadError when the data is not a picture it can decode. A
// file that ends early or holds damaged data still gives a picture; when
// `warnings` is given, it says so.
PictureRaster DecodeJpeg(const uint8_t* data, size_t size, PictureDataWarnings* warnings = nullptr);

}  // namespace litho
