#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_raster.h"

namespace litho {

// Decodes a Windows bitmap held in memory into 24-bit colour.
// Throws PictureLoadError when the data is not a picture it can decode.
PictureRaster DecodeBmp(const uint8_t* data, size_t size);

// The same from an open file of `size` bytes, read a part at a time from its
// start (pread: the file offset is left alone), so that the file's bytes are
// never all in memory: the memory taken is the raster's, a band of rows and
// the palette. A file that ends early, or shrinks while it is read, is
// truncated.
PictureRaster DecodeBmpFile(int fd, uint64_t size);

}  // namespace litho
