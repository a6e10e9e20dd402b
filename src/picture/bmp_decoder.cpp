#include "picture/bmp_decoder.h"

#include "picture/picture_loader.h"

namespace litho {

PictureRaster DecodeBmp(const uint8_t*, size_t) {
  throw PictureLoadError("Windows bitmap decoding is not available");
}

}  // namespace litho
