#include <cstddef>
#include <cstdint>

#include "picture/picture_loader.h"
#include "picture/png_decoder.h"

namespace {

// Pictures above this size are skipped: they take the same paths as small
// ones, and a small file can declare a large picture whose rows are all
// alike, which under the sanitizers takes longer than the time-out.
constexpr uint64_t kMaxFuzzPixels = 1u << 22;

// True when the header chunk, where every PNG has it, declares a large picture.
bool DeclaresLargePicture(const uint8_t* data, size_t size) {
  if (size < 24) return false;
  const auto big32 = [data](size_t at) {
    return (uint64_t(data[at]) << 24) | (uint64_t(data[at + 1]) << 16) | (uint64_t(data[at + 2]) << 8) | data[at + 3];
  };
  return big32(16) * big32(20) > kMaxFuzzPixels;
}

}  // namespace

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DeclaresLargePicture(data, size)) return -1;  // keeps it out of the corpus
  try {
    litho::PictureRaster raster = litho::DecodePng(data, size);
    if (raster.width <= 0 || raster.height <= 0 ||
        raster.pixels.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height)) {
      __builtin_trap();
    }
    for (uint32_t pixel : raster.pixels) {
      if (pixel > 0xFFFFFFu) __builtin_trap();
    }
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
