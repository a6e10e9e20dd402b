#include <cstddef>
#include <cstdint>

#include "picture/gif_decoder.h"
#include "picture/picture_loader.h"
#include "picture_check.h"

namespace {

// The size of the picture that the input declares: the logical screen,
// enlarged by the first image's descriptor when the blocks before it can be
// walked; 0 when the input is too short to tell.
long long DeclaredPixels(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  long long width = data[6] | (data[7] << 8);
  long long height = data[8] | (data[9] << 8);
  size_t pos = 13;
  if (data[10] & 0x80) pos += 3u << ((data[10] & 7) + 1);
  while (pos < size && data[pos] == 0x21) {  // extensions: label, then sub-blocks
    pos += 2;
    while (pos < size && data[pos] != 0) pos += data[pos] + 1u;
    ++pos;
  }
  if (pos + 9 <= size && data[pos] == 0x2C) {
    const uint8_t* d = data + pos + 1;
    const long long right = (d[0] | (d[1] << 8)) + (d[4] | (d[5] << 8));
    const long long bottom = (d[2] | (d[3] << 8)) + (d[6] | (d[7] << 8));
    if (right > width) width = right;
    if (bottom > height) height = bottom;
  }
  return width * height;
}

}  // namespace

// Every input must either decode or fail with PictureLoadError: nothing else
// may escape, crash, hang or leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A picture above a quarter megapixel that is within the limits is legal,
  // but a tiny input can declare one and each costs many times a small one
  // under the sanitizers just to fill the background: skip them. Sizes beyond
  // the limits are kept, since refusing them is part of what is tested.
  const long long pixels = DeclaredPixels(data, size);
  if (pixels > (1LL << 18) && pixels <= litho::kMaxPicturePixels) return 0;
  try {
    litho::fuzzing::CheckDecodedPicture(litho::DecodeGif(data, size));
  } catch (const litho::PictureLoadError&) {
  }
  return 0;
}
