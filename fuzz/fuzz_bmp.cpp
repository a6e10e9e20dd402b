#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  litho::PictureRaster fromMemory;
  std::string memoryError;
  try {
    fromMemory = litho::DecodeBmp(data, size);
    litho::fuzzing::CheckDecodedPicture(fromMemory);
  } catch (const litho::PictureLoadError& e) {
    memoryError = e.what();
  }
  // The same bytes read from a file a part at a time must give the same
  // picture, or the same refusal (an empty file is "empty", which an empty
  // buffer that is not null is not).
  if (size == 0) return 0;
  static const int fd = ::memfd_create("fuzz_bmp", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  try {
    const litho::PictureRaster fromFile = litho::DecodeBmpFile(fd, size);
    if (!memoryError.empty() || fromFile.width != fromMemory.width || fromFile.height != fromMemory.height ||
        fromFile.pixels != fromMemory.pixels) {
      std::abort();
    }
  } catch (const litho::PictureLoadError& e) {
    if (memoryError != e.what()) std::abort();
  }
  return 0;
}
