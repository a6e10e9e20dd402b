#include "picture/bmp_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture_loader.h"

// Windows bitmap (BMP/DIB) decoder.
//
// Understood: the 14-byte file header followed by a BITMAPCOREHEADER (12
// bytes, OS/2 1.x), an OS/2 2.x header (16 to 64 bytes), or a
// BITMAPINFOHEADER and its successors (40, 52, 56, 108, 124 bytes and longer);
// 1, 2, 4 and 8 bits per pixel through a palette, uncompressed or RLE4/RLE8;
// 16 and 32 bits uncompressed (5-5-5 and 8-8-8) or with BI_BITFIELDS /
// BI_ALPHABITFIELDS masks; 24 bits uncompressed. Bottom-up and top-down rows.
//
// Colour choices:
// - A channel of n < 8 bits is widened by repeating its bits from the top,
//   which gives (v << 3) | (v >> 2) for 5 bits and (v << 2) | (v >> 4) for 6
//   bits, the usual rule, mapping the channel's full scale to 255 exactly.
//   A channel wider than 8 bits keeps its top 8 bits. Alpha is ignored.
// - A palette index beyond the palette is black.
// - Pixels that RLE data skips (delta, end of line, end of bitmap) are black.
//
// Every read is bounds-checked against the file's size; the declared size is
// checked against kMaxPictureSide and kMaxPicturePixels before the raster is
// allocated, and uncompressed data must be present in full before that too.
//
// The bytes come from a Source: the whole file in memory, or an open file
// read a part at a time (the headers and palette where they lie, the pixel
// data in order, a band of rows or a window of RLE data at once), so that a
// large bitmap never sits in memory beside its decoded raster.

namespace litho {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

[[noreturn]] void Fail(const std::string& what) {
  throw PictureLoadError("Windows bitmap: " + what);
}

// The bytes of a bitmap file, `Size()` of them, read by offset.
class Source {
 public:
  explicit Source(uint64_t size) : size_(size) {}
  virtual ~Source() = default;
  uint64_t Size() const { return size_; }
  // Copies the `n` bytes from `offset` on to `out`. False when they are not
  // all there (a file that shrank while it was read).
  virtual bool Read(uint64_t offset, uint8_t* out, size_t n) = 0;

 private:
  uint64_t size_;
};

class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* data, size_t size) : Source(size), data_(data) {}
  bool Read(uint64_t offset, uint8_t* out, size_t n) override {
    if (offset > Size() || n > Size() - offset) return false;
    if (n > 0) std::memcpy(out, data_ + offset, n);
    return true;
  }

 private:
  const uint8_t* data_;
};

class FileSource : public Source {
 public:
  FileSource(int fd, uint64_t size) : Source(size), fd_(fd) {}
  bool Read(uint64_t offset, uint8_t* out, size_t n) override {
    if (offset > Size() || n > Size() - offset) return false;
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(std::string("the file cannot be read: ") + std::strerror(errno));
      if (got == 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Reads `n` bytes at `offset` that the checks have found within the file;
// a file that shrank meanwhile is truncated.
void ReadChecked(Source& source, uint64_t offset, uint8_t* out, size_t n, const char* what) {
  if (!source.Read(offset, out, n)) Fail(what);
}

// The pixel data from `start` on, `size` bytes, read in order through a
// window: a run of bytes at a position is in memory while it is used.
class DataWindow {
 public:
  static constexpr size_t kChunk = size_t(1) << 16;

  DataWindow(Source& source, uint64_t start, size_t size) : source_(source), start_(start), size_(size) {}

  // The `k` bytes from position `i` on (i + k <= the size given).
  const uint8_t* At(size_t i, size_t k) {
    if (i < first_ || i + k > first_ + length_) {
      length_ = std::min(size_ - i, std::max(k, kChunk));
      buffer_.resize(std::max(buffer_.size(), length_));
      first_ = i;
      ReadChecked(source_, start_ + i, buffer_.data(), length_, "the pixel data is truncated");
    }
    return buffer_.data() + (i - first_);
  }

 private:
  Source& source_;
  uint64_t start_;
  size_t size_;
  std::vector<uint8_t> buffer_;
  size_t first_ = 0;
  size_t length_ = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One colour channel of a 16- or 32-bit pixel, described by its mask.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    uint32_t v = m >> shift;
    while (v != 0) {
      ++bits;
      v >>= 1;
    }
  }

  uint8_t Extract(uint32_t pixel) const {
    if (bits == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Repeat the n-bit value from the top until 8 bits are filled.
    uint32_t r = 0;
    int filled = 0;
    while (filled < 8) {
      r = (r << bits) | v;
      filled += bits;
    }
    return static_cast<uint8_t>(r >> (filled - 8));
  }
};

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  bool core = false;               // 3-byte palette entries
  size_t paletteStart = 0;         // offset of the palette in the file
};

// The file header's first 18 bytes: the signature, the pixel data's offset
// and the size of the header that follows.
struct FileStart {
  uint8_t bytes[18] = {};
};

FileStart ReadFileStart(Source& source) {
  const uint64_t size = source.Size();
  FileStart start;
  ReadChecked(source, 0, start.bytes, static_cast<size_t>(std::min<uint64_t>(size, sizeof start.bytes)),
              "the file is truncated");
  const uint8_t* data = start.bytes;
  if (size < 2 || data[0] != 'B' || data[1] != 'M') Fail("not a bitmap file");
  if (size < 18) Fail("the file is truncated");
  return start;
}

Header ReadHeader(Source& source, const FileStart& start) {
  const uint64_t size = source.Size();
  const uint32_t headerSize = Le32(start.bytes + 14);
  if (headerSize < 12) Fail("unknown header");
  if (headerSize > size - 14) Fail("the file is truncated");
  // The fields read lie in the header's first 56 bytes.
  uint8_t info[56] = {};
  ReadChecked(source, 14, info, std::min<size_t>(headerSize, sizeof info), "the file is truncated");
  const uint8_t* h = info;

  Header hd;
  if (headerSize == 12) {
    // BITMAPCOREHEADER: 16-bit unsigned sizes, always bottom-up.
    hd.core = true;
    hd.width = Le16(h + 4);
    hd.height = Le16(h + 6);
    hd.bitCount = Le16(h + 10);
  } else if (headerSize < 16) {
    Fail("unknown header");
  } else {
    // BITMAPINFOHEADER and its successors, or an OS/2 2.x header, which has
    // the same first 40 bytes and may be cut short after the first 16 (the
    // missing fields are zero).
    hd.width = static_cast<int32_t>(Le32(info + 4));
    hd.height = static_cast<int32_t>(Le32(info + 8));
    hd.bitCount = Le16(info + 14);
    hd.compression = Le32(info + 16);
    hd.colorsUsed = Le32(info + 32);
    const bool os2 = headerSize < 40 || headerSize == 64;
    if (os2 && hd.compression > kBiRle4) {
      Fail("unsupported OS/2 compression");  // Huffman 1D, RLE24
    }
    if (!os2 && (hd.compression == kBiBitfields || hd.compression == kBiAlphaBitfields)) {
      if (headerSize >= 52) {
        // BITMAPV2INFOHEADER and later carry the masks in the header.
        for (int i = 0; i < 3; ++i) hd.masks[i] = Le32(info + 40 + 4 * i);
      } else {
        // A 40-byte header is followed by the masks (three, or four with alpha).
        const size_t count = hd.compression == kBiAlphaBitfields ? 4 : 3;
        if (size - 14 - headerSize < 4 * count) Fail("the file is truncated");
        uint8_t masks[12];
        ReadChecked(source, 14 + uint64_t(headerSize), masks, sizeof masks, "the file is truncated");
        for (int i = 0; i < 3; ++i) hd.masks[i] = Le32(masks + 4 * i);
        hd.paletteStart = 14 + headerSize + 4 * count;
      }
    }
  }
  if (hd.paletteStart == 0) hd.paletteStart = 14 + headerSize;
  return hd;
}

void CheckSize(const Header& hd) {
  if (hd.width <= 0 || hd.height == 0) Fail("the picture has no pixels");
  const int64_t rows = hd.height < 0 ? -hd.height : hd.height;
  if (hd.width > kMaxPictureSide || rows > kMaxPictureSide) Fail("the picture is too large");
  if (hd.width * rows > kMaxPicturePixels) Fail("the picture is too large");
}

// Reads the palette: `count` entries, capped at what the pixel format can
// address, at the pixel data's offset and at the end of the file.
std::vector<uint32_t> ReadPalette(Source& source, const Header& hd, uint32_t pixelOffset) {
  const size_t addressable = size_t(1) << hd.bitCount;
  size_t count = hd.colorsUsed == 0 || hd.core ? addressable : std::min<size_t>(hd.colorsUsed, addressable);
  const size_t entrySize = hd.core ? 3 : 4;
  uint64_t end = source.Size();
  if (pixelOffset > hd.paletteStart && pixelOffset < end) end = pixelOffset;
  const uint64_t room = end > hd.paletteStart ? (end - hd.paletteStart) / entrySize : 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, room));
  std::vector<uint8_t> entries(count * entrySize);
  ReadChecked(source, hd.paletteStart, entries.data(), entries.size(), "the file is truncated");
  std::vector<uint32_t> palette(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + i * entrySize;
    palette[i] = MakeColour(e[2], e[1], e[0]);
  }
  return palette;
}

class PaletteLookup {
 public:
  explicit PaletteLookup(const std::vector<uint32_t>& palette) : palette_(palette) {}
  uint32_t operator()(uint32_t index) const { return index < palette_.size() ? palette_[index] : 0; }

 private:
  const std::vector<uint32_t>& palette_;
};

size_t RowStride(int width, uint32_t bitCount) { return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4; }

// Uncompressed rows, each padded to a multiple of 4 bytes, from `start` on;
// the caller has checked that they are all there (the last row need only
// hold its pixels, not its padding). Read a band of rows at a time.
void DecodeRows(Source& source, uint64_t start, const Header& hd, const std::vector<uint32_t>& palette,
                PictureRaster& out) {
  const int w = out.width;
  const int h = out.height;
  const bool topDown = hd.height < 0;
  const size_t stride = RowStride(w, hd.bitCount);

  uint32_t m[3] = {hd.masks[0], hd.masks[1], hd.masks[2]};
  if (hd.compression == kBiRgb) {
    if (hd.bitCount == 16) {
      m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
    } else {
      m[0] = 0x00FF0000, m[1] = 0x0000FF00, m[2] = 0x000000FF;
    }
  }
  const Channel red(m[0]), green(m[1]), blue(m[2]);
  const PaletteLookup lookup(palette);

  const size_t lastRowBytes = (static_cast<size_t>(w) * hd.bitCount + 7) / 8;
  const size_t bandRows = std::max<size_t>(1, (size_t(1) << 20) / stride);
  std::vector<uint8_t> band;
  size_t bandFirst = 0, bandEnd = 0;  // the rows in `band`
  for (int r = 0; r < h; ++r) {
    if (static_cast<size_t>(r) >= bandEnd) {
      bandFirst = static_cast<size_t>(r);
      bandEnd = std::min(bandFirst + bandRows, static_cast<size_t>(h));
      const size_t bytes = stride * (bandEnd - bandFirst - 1) + (bandEnd == static_cast<size_t>(h) ? lastRowBytes : stride);
      band.resize(bytes);
      ReadChecked(source, start + stride * bandFirst, band.data(), bytes, "the pixel data is truncated");
    }
    const uint8_t* src = band.data() + stride * (static_cast<size_t>(r) - bandFirst);
    uint32_t* dst = out.pixels.data() + static_cast<size_t>(topDown ? r : h - 1 - r) * w;
    switch (hd.bitCount) {
      case 1:
      case 2:
      case 4:
      case 8: {
        const int bpp = static_cast<int>(hd.bitCount);
        const int perByte = 8 / bpp;
        const uint32_t valueMask = (1u << bpp) - 1;
        for (int x = 0; x < w; ++x) {
          const int shift = 8 - bpp * (x % perByte + 1);
          dst[x] = lookup((src[x / perByte] >> shift) & valueMask);
        }
        break;
      }
      case 16:
        for (int x = 0; x < w; ++x) {
          const uint32_t v = Le16(src + 2 * x);
          dst[x] = MakeColour(red.Extract(v), green.Extract(v), blue.Extract(v));
        }
        break;
      case 24:
        for (int x = 0; x < w; ++x) dst[x] = MakeColour(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      case 32:
        for (int x = 0; x < w; ++x) {
          const uint32_t v = Le32(src + 4 * x);
          dst[x] = MakeColour(red.Extract(v), green.Extract(v), blue.Extract(v));
        }
        break;
    }
  }
}

// RLE8 and RLE4. Rows are counted from the bottom unless the height is
// negative; pixels never painted stay black; runs past the row's end are cut.
void DecodeRle(DataWindow& data, size_t n, const Header& hd, const std::vector<uint32_t>& palette,
               PictureRaster& out) {
  const bool four = hd.compression == kBiRle4;
  const int64_t w = out.width;
  const int64_t h = out.height;
  const bool topDown = hd.height < 0;
  const PaletteLookup lookup(palette);
  int64_t x = 0;
  int64_t y = 0;  // row in file order
  size_t i = 0;

  auto put = [&](uint32_t index) {
    if (x < w && y < h) {
      out.pixels[static_cast<size_t>(topDown ? y : h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          lookup(index);
    }
    ++x;
  };

  while (y < h) {
    if (n - i < 2) {
      // Data that ends right after the last row's end-of-line is accepted
      // without an end-of-bitmap mark; anything shorter is truncated.
      Fail("the pixel data is truncated");
    }
    const uint8_t* pair = data.At(i, 2);
    const uint32_t count = pair[0];
    const uint32_t value = pair[1];
    i += 2;
    if (count > 0) {
      // Encoded run: the value repeated (RLE4: its two nibbles alternate).
      const uint32_t runEnd = static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(w - x, 0)));
      for (uint32_t k = 0; k < runEnd; ++k) put(four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      x += count - runEnd;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta: move right and up (in file order)
        if (n - i < 2) Fail("the pixel data is truncated");
        const uint8_t* delta = data.At(i, 2);
        x += delta[0];
        y += delta[1];
        i += 2;
        break;
      }
      default: {  // absolute run of `value` pixels, padded to 16 bits
        const size_t bytes = four ? (value + 1) / 2 : value;
        const size_t padded = (bytes + 1) & ~size_t(1);
        if (n - i < bytes) Fail("the pixel data is truncated");
        const uint8_t* run = data.At(i, bytes);
        for (uint32_t k = 0; k < value; ++k) {
          if (x >= w) {
            x += value - k;
            break;
          }
          const uint8_t b = four ? run[k / 2] : run[k];
          put(four ? ((k & 1) ? b & 0x0F : b >> 4) : b);
        }
        i += std::min(padded, n - i);
        break;
      }
    }
  }
}

PictureRaster Decode(Source& source) {
  const FileStart start = ReadFileStart(source);
  const Header hd = ReadHeader(source, start);
  CheckSize(hd);
  const uint64_t size = source.Size();

  const uint32_t bpp = hd.bitCount;
  const uint32_t comp = hd.compression;
  const bool indexed = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
  bool supported = false;
  switch (comp) {
    case kBiRgb:
      supported = indexed || bpp == 16 || bpp == 24 || bpp == 32;
      break;
    case kBiRle8:
      supported = bpp == 8;
      break;
    case kBiRle4:
      supported = bpp == 4;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      supported = !hd.core && (bpp == 16 || bpp == 32);
      break;
    default:
      break;
  }
  if (!supported) {
    Fail("unsupported format (" + std::to_string(bpp) + " bits per pixel, compression " + std::to_string(comp) + ")");
  }

  const uint32_t declaredOffset = Le32(start.bytes + 10);
  std::vector<uint32_t> palette;
  uint64_t pixelStart = declaredOffset;
  if (indexed) {
    palette = ReadPalette(source, hd, declaredOffset);
    // An offset that points into the headers is wrong: take the pixels to
    // follow the palette then.
    const size_t paletteEnd = hd.paletteStart + palette.size() * (hd.core ? 3 : 4);
    if (declaredOffset < paletteEnd) pixelStart = paletteEnd;
  } else if (declaredOffset < hd.paletteStart) {
    pixelStart = hd.paletteStart;
  }
  if (pixelStart >= size) Fail("the pixel data is missing");
  const size_t available = static_cast<size_t>(size - pixelStart);

  PictureRaster out;
  out.width = static_cast<int>(hd.width);
  out.height = static_cast<int>(hd.height < 0 ? -hd.height : hd.height);
  if (comp == kBiRle8 || comp == kBiRle4) {
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    DataWindow window(source, pixelStart, available);
    DecodeRle(window, available, hd, palette, out);
  } else {
    // All rows must be there before anything is allocated; the last row
    // need only hold its pixels, not its padding.
    const size_t needed = RowStride(out.width, bpp) * (static_cast<size_t>(out.height) - 1) +
                          (static_cast<size_t>(out.width) * bpp + 7) / 8;
    if (available < needed) Fail("the pixel data is truncated");
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    DecodeRows(source, pixelStart, hd, palette, out);
  }
  return out;
}

}  // namespace

PictureRaster DecodeBmp(const uint8_t* data, size_t size) {
  if (data == nullptr) Fail("the file is empty");
  MemorySource source(data, size);
  return Decode(source);
}

PictureRaster DecodeBmpFile(int fd, uint64_t size) {
  if (size == 0) Fail("the file is empty");
  FileSource source(fd, size);
  return Decode(source);
}

}  // namespace litho
