#include "picture/bmp_decoder.h"

#include <algorithm>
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
// Every read is bounds-checked against the buffer; the declared size is
// checked against kMaxPictureSide and kMaxPicturePixels before the raster is
// allocated, and uncompressed data must be present in full before that too.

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

Header ReadHeader(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') Fail("not a bitmap file");
  if (size < 18) Fail("the file is truncated");
  const uint32_t headerSize = Le32(data + 14);
  if (headerSize < 12) Fail("unknown header");
  if (headerSize > size - 14) Fail("the file is truncated");
  const uint8_t* h = data + 14;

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
    uint8_t info[56] = {};
    std::memcpy(info, h, std::min<size_t>(headerSize, sizeof info));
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
        for (int i = 0; i < 3; ++i) hd.masks[i] = Le32(h + headerSize + 4 * i);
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
std::vector<uint32_t> ReadPalette(const uint8_t* data, size_t size, const Header& hd,
                                  uint32_t pixelOffset) {
  const size_t addressable = size_t(1) << hd.bitCount;
  size_t count = hd.colorsUsed == 0 || hd.core ? addressable : std::min<size_t>(hd.colorsUsed, addressable);
  const size_t entrySize = hd.core ? 3 : 4;
  size_t end = size;
  if (pixelOffset > hd.paletteStart && pixelOffset < end) end = pixelOffset;
  const size_t room = end > hd.paletteStart ? (end - hd.paletteStart) / entrySize : 0;
  count = std::min(count, room);
  std::vector<uint32_t> palette(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + hd.paletteStart + i * entrySize;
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

// Uncompressed rows, each padded to a multiple of 4 bytes; the caller has
// checked that they are all there.
void DecodeRows(const uint8_t* pixels, const Header& hd, const std::vector<uint32_t>& palette,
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

  for (int r = 0; r < h; ++r) {
    const uint8_t* src = pixels + stride * static_cast<size_t>(r);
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
void DecodeRle(const uint8_t* p, size_t n, const Header& hd, const std::vector<uint32_t>& palette,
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
    const uint32_t count = p[i];
    const uint32_t value = p[i + 1];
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
      case 2:  // delta: move right and up (in file order)
        if (n - i < 2) Fail("the pixel data is truncated");
        x += p[i];
        y += p[i + 1];
        i += 2;
        break;
      default: {  // absolute run of `value` pixels, padded to 16 bits
        const size_t bytes = four ? (value + 1) / 2 : value;
        const size_t padded = (bytes + 1) & ~size_t(1);
        if (n - i < bytes) Fail("the pixel data is truncated");
        for (uint32_t k = 0; k < value; ++k) {
          if (x >= w) {
            x += value - k;
            break;
          }
          const uint8_t b = four ? p[i + k / 2] : p[i + k];
          put(four ? ((k & 1) ? b & 0x0F : b >> 4) : b);
        }
        i += std::min(padded, n - i);
        break;
      }
    }
  }
}

}  // namespace

PictureRaster DecodeBmp(const uint8_t* data, size_t size) {
  if (data == nullptr) Fail("the file is empty");
  const Header hd = ReadHeader(data, size);
  CheckSize(hd);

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

  const uint32_t declaredOffset = Le32(data + 10);
  std::vector<uint32_t> palette;
  size_t pixelStart = declaredOffset;
  if (indexed) {
    palette = ReadPalette(data, size, hd, declaredOffset);
    // An offset that points into the headers is wrong: take the pixels to
    // follow the palette then.
    const size_t paletteEnd = hd.paletteStart + palette.size() * (hd.core ? 3 : 4);
    if (declaredOffset < paletteEnd) pixelStart = paletteEnd;
  } else if (declaredOffset < hd.paletteStart) {
    pixelStart = hd.paletteStart;
  }
  if (pixelStart >= size) Fail("the pixel data is missing");
  const uint8_t* pixels = data + pixelStart;
  const size_t available = size - pixelStart;

  PictureRaster out;
  out.width = static_cast<int>(hd.width);
  out.height = static_cast<int>(hd.height < 0 ? -hd.height : hd.height);
  if (comp == kBiRle8 || comp == kBiRle4) {
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    DecodeRle(pixels, available, hd, palette, out);
  } else {
    // All rows must be there before anything is allocated; the last row
    // need only hold its pixels, not its padding.
    const size_t needed = RowStride(out.width, bpp) * (static_cast<size_t>(out.height) - 1) +
                          (static_cast<size_t>(out.width) * bpp + 7) / 8;
    if (available < needed) Fail("the pixel data is truncated");
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    DecodeRows(pixels, hd, palette, out);
  }
  return out;
}

}  // namespace litho
