#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_raster.h"

namespace litho {

// Decodes a enhanced metafile held in memory into 24-bit colour.
// Throws PictureLoadError when the data is not a picture it can decode.
PictureRaster DecodeEmf(const uint8_t* data, size_t size);

}  // namespace litho
