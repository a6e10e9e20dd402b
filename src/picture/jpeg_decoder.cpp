#include "picture/jpeg_decoder.h"

#include "picture/picture_loader.h"

namespace litho {

PictureRaster DecodeJpeg(const uint8_t*, size_t) {
  throw PictureLoadError("JPEG decoding is not available");
}

}  // namespace litho
