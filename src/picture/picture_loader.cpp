#include "picture/picture_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/bmp_decoder.h"
#include "picture/emf_decoder.h"
#include "picture/gif_decoder.h"
#include "picture/jpeg_decoder.h"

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

// Reads the whole file; a picture file is decoded from memory.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!f) throw PictureLoadError("Cannot open " + fileName + ": " + std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (data.size() + n > kMaxPictureFileBytes) throw PictureLoadError("The file " + fileName + " is too large");
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(f.get())) throw PictureLoadError("Cannot read " + fileName);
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
  return PictureKind::None;
}

bool LoadPicture(const std::string& fileName, PictureRaster& out) {
  PictureKind kind = PictureKindForName(fileName);
  if (kind == PictureKind::None) return false;
  std::vector<uint8_t> data = ReadWholeFile(fileName);
  PictureRaster decoded;
  switch (kind) {
    case PictureKind::Bitmap: decoded = DecodeBmp(data.data(), data.size()); break;
    case PictureKind::Jpeg: decoded = DecodeJpeg(data.data(), data.size()); break;
    case PictureKind::Gif: decoded = DecodeGif(data.data(), data.size()); break;
    case PictureKind::Metafile: decoded = DecodeEmf(data.data(), data.size()); break;
    case PictureKind::None: return false;
  }
  if (decoded.Empty() ||
      decoded.pixels.size() != static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height)) {
    throw PictureLoadError("The picture has no pixels");
  }
  out = std::move(decoded);
  return true;
}

}  // namespace litho
