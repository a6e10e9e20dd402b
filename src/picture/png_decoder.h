#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_raster.h"

namespace litho {

// Decodes a PNG held in memory into 24-bit colour: every colour type and bit
// depth, interlaced or not. 16-bit channels are rounded to 8 bits
// ((v * 255 + 32767) / 65535). Transparency (an alpha channel, or a tRNS
// chunk's transparent colour or palette alphas) is blended onto black: a
// channel c with alpha a becomes round(c * a / 255), so a fully transparent
// pixel is black. Gamma and colour profiles are not applied.
// A palette index beyond the palette's entries gives black; `warnings`, when
// given, then says the data was damaged.
// Throws PictureLoadError when the data is not a picture it can decode.
PictureRaster DecodePng(const uint8_t* data, size_t size, PictureDataWarnings* warnings = nullptr);

}  // namespace litho
