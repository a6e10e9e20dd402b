#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_raster.h"

namespace litho {

// The processor time that drawing one metafile may take, whatever size it
// declares; a file that needs more fails to load. Two to three times what a
// large legitimate drawing takes: 10,000 labels on 1000 x 700 pixels take
// under 2 s here, and have been seen to take 4 s of wall-clock time.
inline constexpr int kMetafileDrawingSeconds = 10;

// Records a metafile may hand to the drawing, well above what even a large
// drawing of labels holds; a file with more fails to load before drawing.
inline constexpr uint32_t kMaxMetafileRecords = 1'000'000;

// Decodes a enhanced metafile held in memory into 24-bit colour.
// Throws PictureLoadError when the data is not a picture it can decode.
PictureRaster DecodeEmf(const uint8_t* data, size_t size);

}  // namespace litho
