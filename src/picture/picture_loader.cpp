#include "picture/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/bmp_decoder.h"
#include "picture/emf_decoder.h"
#include "picture/gif_decoder.h"
#include "picture/jpeg_decoder.h"
#include "picture/png_decoder.h"

namespace litho {

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// No picture within the pixel limits needs a bigger file: 4 bytes a pixel,
// and room for headers, palettes, metadata and padding.
constexpr size_t kMaxPictureFileBytes = size_t(kMaxPicturePixels) * 4 + (size_t(64) << 20);

// A picture file opened for reading, with its size. Only a regular file is
// opened: a pipe or a device named like a picture would block or never end.
struct OpenPictureFile {
  explicit OpenPictureFile(const std::string& fileName) {
    fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw PictureLoadError("Cannot open " + fileName + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw PictureLoadError(fileName + " is not a file");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxPictureFileBytes) {
      ::close(fd);
      throw PictureLoadError("The file " + fileName + " is too large");
    }
    size = static_cast<uint64_t>(st.st_size);
  }
  ~OpenPictureFile() { ::close(fd); }
  OpenPictureFile(const OpenPictureFile&) = delete;
  OpenPictureFile& operator=(const OpenPictureFile&) = delete;

  int fd = -1;
  uint64_t size = 0;
};

// Reads the whole file; a picture file other than a bitmap is decoded from
// memory.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  const OpenPictureFile file(fileName);
  const int fd = file.fd;
  std::vector<uint8_t> data(static_cast<size_t>(file.size));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PictureLoadError("Cannot read " + fileName + ": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return data;
}

}  // namespace

PictureKind PictureKindForName(const std::string& fileName) {
  size_t dot = fileName.find_last_of('.');
  size_t sep = fileName.find_last_of("/\\:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return PictureKind::None;
  std::string ext = LowerAscii(fileName.substr(dot));
  if (ext == ".bmp") return PictureKind::Bitmap;
  if (ext == ".jpg" || ext == ".jpeg") return PictureKind::Jpeg;
  if (ext == ".gif") return PictureKind::Gif;
  if (ext == ".emf") return PictureKind::Metafile;
  if (ext == ".png") return PictureKind::Png;
  return PictureKind::None;
}

bool LoadPicture(const std::string& fileName, PictureRaster& out, PictureDataWarnings* warnings) {
  if (warnings != nullptr) *warnings = {};
  PictureKind kind = PictureKindForName(fileName);
  if (kind == PictureKind::None) return false;
  PictureRaster decoded;
  PictureDataWarnings found;
  if (kind == PictureKind::Bitmap) {
    // Decoded as it is read: a bitmap's pixels are as large as the raster
    // they become.
    const OpenPictureFile file(fileName);
    decoded = DecodeBmpFile(file.fd, file.size);
  }
  std::vector<uint8_t> data = kind == PictureKind::Bitmap ? std::vector<uint8_t>() : ReadWholeFile(fileName);
  switch (kind) {
    case PictureKind::Bitmap: break;
    case PictureKind::Jpeg: decoded = DecodeJpeg(data.data(), data.size(), &found); break;
    case PictureKind::Gif: decoded = DecodeGif(data.data(), data.size()); break;
    case PictureKind::Metafile: decoded = DecodeEmf(data.data(), data.size()); break;
    case PictureKind::Png: decoded = DecodePng(data.data(), data.size(), &found); break;
    case PictureKind::None: return false;
  }
  if (decoded.Empty() ||
      decoded.pixels.size() != static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height)) {
    throw PictureLoadError("The picture has no pixels");
  }
  out = std::move(decoded);
  if (warnings != nullptr) *warnings = found;
  return true;
}

}  // namespace litho
