#include <cstddef>
#include <cstdint>

#include "picture/bmp_decoder.h"
#include "picture/picture_loader.h"

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    litho::PictureRaster raster = litho::DecodeBmp(data, size);
    if (raster.pixels.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height)) {
      __builtin_trap();
    }
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
