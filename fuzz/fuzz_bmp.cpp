#include <cstddef>
#include <cstdint>

#include "picture/bmp_decoder.h"
#include "picture/picture_loader.h"
#include "picture_check.h"

namespace {

// The width x height that the input's header declares; 0 when too short.
long long DeclaredPixels(const uint8_t* data, size_t size) {
  if (size < 26) return 0;
  const uint32_t headerSize = data[14] | (data[15] << 8) | (data[16] << 16) | (uint32_t(data[17]) << 24);
  if (headerSize == 12) return static_cast<long long>(data[18] | (data[19] << 8)) * (data[20] | (data[21] << 8));
  const int32_t w = static_cast<int32_t>(data[18] | (data[19] << 8) | (data[20] << 16) | (uint32_t(data[21]) << 24));
  const int32_t h = static_cast<int32_t>(data[22] | (data[23] << 8) | (data[24] << 16) | (uint32_t(data[25]) << 24));
  const long long ah = h < 0 ? -static_cast<long long>(h) : h;
  return static_cast<long long>(w) * ah;
}

}  // namespace

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An RLE bitmap above a quarter megapixel that is within the limits is
  // legal, but a tiny input can declare one and each costs many times a small
  // one under the sanitizers just to clear it: skip them. Uncompressed ones
  // must carry all their data, and sizes beyond the limits are refused, so
  // those are kept.
  const long long pixels = DeclaredPixels(data, size);
  const bool rle = size >= 34 && data[14] != 12 && (data[30] == 1 || data[30] == 2) && data[31] == 0 &&
                   data[32] == 0 && data[33] == 0;
  if (rle && pixels > (1LL << 18) && pixels <= litho::kMaxPicturePixels) return 0;
  try {
    litho::fuzzing::CheckDecodedPicture(litho::DecodeBmp(data, size));
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
