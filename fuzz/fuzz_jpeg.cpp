#include <cstddef>
#include <cstdint>

#include "picture/exif_orientation.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_loader.h"
#include "picture_check.h"

namespace {

// Pictures above this size are skipped: they take the same paths as small
// ones, and a file of a hundred bytes can declare a 100-megapixel picture of
// grey fill, which under the sanitizers takes longer than the time-out.
constexpr uint64_t kMaxFuzzPixels = 1u << 22;

// True when some start-of-frame marker (0xFFC0-0xFFCF but DHT, JPG and DAC)
// declares a large picture. Scans every byte, so it may also skip a file
// whose entropy data merely looks like such a marker.
bool DeclaresLargePicture(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xC0) continue;
    const uint8_t kind = data[i + 1] & 0x0F;
    if (kind == 0x4 || kind == 0x8 || kind == 0xC) continue;
    const uint64_t height = (uint64_t(data[i + 5]) << 8) | data[i + 6];
    const uint64_t width = (uint64_t(data[i + 7]) << 8) | data[i + 8];
    if (width * height > kMaxFuzzPixels) return true;
  }
  return false;
}

}  // namespace

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak. Its orientation tag is read too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The orientation tag is read from any input, however large the picture it
  // declares; damage gives 1, never a crash.
  const int orientation = litho::JpegExifOrientation(data, size);
  if (orientation < 1 || orientation > 8) __builtin_trap();
  if (DeclaresLargePicture(data, size)) return -1;  // keeps it out of the corpus
  try {
    litho::fuzzing::CheckDecodedPicture(litho::DecodeJpeg(data, size));
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
