#include "picture/emf_decoder.h"

#include "picture/picture_loader.h"

namespace litho {

PictureRaster DecodeEmf(const uint8_t*, size_t) {
  throw PictureLoadError("enhanced metafile decoding is not available");
}

}  // namespace litho
