#include "picture/gif_decoder.h"

#include "picture/picture_loader.h"

namespace litho {

PictureRaster DecodeGif(const uint8_t*, size_t) {
  throw PictureLoadError("GIF decoding is not available");
}

}  // namespace litho
