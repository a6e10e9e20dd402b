#include <cstddef>
#include <cstdint>

#include "picture/emf_decoder.h"
#include "picture/picture_loader.h"
#include "picture_check.h"

namespace {

// Pictures above this size are skipped: they take the same paths as small
// ones, and rendering tens of megapixels under the sanitizers takes longer
// than the time-out.
constexpr double kMaxFuzzPixels = 1u << 22;

int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                              (uint32_t(p[3]) << 24));
}

// The picture size the header declares, roughly (frame in 0.01 mm converted
// to reference-device pixels).
bool DeclaresLargePicture(const uint8_t* data, size_t size) {
  if (size < 88) return false;
  const double frameWidth = double(ReadI32(data + 32)) - ReadI32(data + 24);
  const double frameHeight = double(ReadI32(data + 36)) - ReadI32(data + 28);
  const double deviceX = ReadI32(data + 72), deviceY = ReadI32(data + 76);
  const double millimetresX = ReadI32(data + 80), millimetresY = ReadI32(data + 84);
  if (millimetresX <= 0 || millimetresY <= 0) return false;
  const double width = frameWidth * deviceX / (millimetresX * 100);
  const double height = frameHeight * deviceY / (millimetresY * 100);
  return width * height > kMaxFuzzPixels;
}

}  // namespace

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DeclaresLargePicture(data, size)) return -1;  // keeps it out of the corpus
  try {
    litho::fuzzing::CheckDecodedPicture(litho::DecodeEmf(data, size));
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
