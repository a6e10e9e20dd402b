#include "picture/exif_orientation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>


namespace litho {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTiffShort = 3;

// A JPEG's segments before the scan are at most 64 KiB each; the EXIF segment
// comes first or after a JFIF one, so the start of the file is enough.
constexpr size_t kHeadBytes = size_t(1) << 20;

// The TIFF structure inside the EXIF segment, in its byte order. Every read
// is checked by its caller against size.
struct TiffView {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  uint16_t U16(size_t at) const {
    return bigEndian ? uint16_t((data[at] << 8) | data[at + 1]) : uint16_t(data[at] | (data[at + 1] << 8));
  }
  uint32_t U32(size_t at) const {
    const uint32_t a = data[at], b = data[at + 1], c = data[at + 2], d = data[at + 3];
    return bigEndian ? (a << 24) | (b << 16) | (c << 8) | d : a | (b << 8) | (c << 16) | (d << 24);
  }
};

// The orientation in a TIFF header and its first directory; 1 when damaged.
int TiffOrientation(const uint8_t* data, size_t size) {
  if (size < 8) return kUprightOrientation;
  TiffView tiff{data, size, false};
  if (data[0] == 'M' && data[1] == 'M') {
    tiff.bigEndian = true;
  } else if (!(data[0] == 'I' && data[1] == 'I')) {
    return kUprightOrientation;
  }
  if (tiff.U16(2) != 42) return kUprightOrientation;
  const uint32_t directory = tiff.U32(4);
  if (directory < 8 || directory > size - 2) return kUprightOrientation;
  const size_t entries = tiff.U16(directory);
  constexpr size_t kEntryBytes = 12;
  // A directory that claims more entries than the segment holds is damaged.
  if (entries * kEntryBytes > size - directory - 2) return kUprightOrientation;
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kEntryBytes;
    if (tiff.U16(entry) != kOrientationTag) continue;
    // One SHORT, held in the entry's own value field.
    if (tiff.U16(entry + 2) != kTiffShort || tiff.U32(entry + 4) != 1) return kUprightOrientation;
    const int value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : kUprightOrientation;
  }
  return kUprightOrientation;
}

}  // namespace

int JpegExifOrientation(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return kUprightOrientation;
  size_t at = 2;
  while (at + 2 <= size) {
    if (data[at] != 0xFF) return kUprightOrientation;  // not a marker where one belongs
    while (at + 1 < size && data[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 1 >= size) break;
    const uint8_t marker = data[at + 1];
    at += 2;
    if (marker == 0xDA || marker == 0xD9) break;  // the scan, or the end: no tag before it
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (at + 2 > size) break;
    const size_t length = (size_t(data[at]) << 8) | data[at + 1];
    if (length < 2 || length > size - at) break;  // cut off: whatever it held is lost
    const uint8_t* payload = data + at + 2;
    const size_t payloadSize = length - 2;
    static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && payloadSize >= sizeof kExif && std::memcmp(payload, kExif, sizeof kExif) == 0) {
      return TiffOrientation(payload + sizeof kExif, payloadSize - sizeof kExif);
    }
    at += length;
  }
  return kUprightOrientation;
}

int PictureFileOrientation(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kUprightOrientation;
  std::vector<uint8_t> head;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(std::min(kHeadBytes, static_cast<size_t>(std::max<off_t>(st.st_size, 0))));
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    head.resize(got);
  }
  ::close(fd);
  return JpegExifOrientation(head.data(), head.size());
}

void TurnUpright(PictureRaster& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.Empty()) return;
  const size_t w = static_cast<size_t>(picture.width);
  const size_t h = static_cast<size_t>(picture.height);
  std::vector<uint32_t>& p = picture.pixels;
  if (p.size() != w * h) return;
  switch (orientation) {
    case 2:
      for (size_t y = 0; y < h; ++y) std::reverse(p.begin() + y * w, p.begin() + (y + 1) * w);
      return;
    case 3:
      std::reverse(p.begin(), p.end());
      return;
    case 4:
      for (size_t y = 0; y < h / 2; ++y) {
        std::swap_ranges(p.begin() + y * w, p.begin() + (y + 1) * w, p.begin() + (h - 1 - y) * w);
      }
      return;
    default:
      break;
  }
  // 5 to 8: the upright picture is h wide and w high; its pixel (x, y) comes
  // from the stored column y or w-1-y and row x or h-1-x.
  std::vector<uint32_t> turned(p.size());
  const bool columnFromBottom = orientation == 7 || orientation == 8;  // upright row y <- stored column w-1-y
  const bool rowFromRight = orientation == 6 || orientation == 7;      // upright column x <- stored row h-1-x
  for (size_t y = 0; y < w; ++y) {
    const size_t column = columnFromBottom ? w - 1 - y : y;
    uint32_t* out = turned.data() + y * h;
    for (size_t x = 0; x < h; ++x) {
      const size_t row = rowFromRight ? h - 1 - x : x;
      out[x] = p[row * w + column];
    }
  }
  p = std::move(turned);
  std::swap(picture.width, picture.height);
}

}  // namespace litho
