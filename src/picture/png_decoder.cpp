#include "picture/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture_loader.h"

// PNG through libpng, expanded by the library to 8-bit RGBA rows written
// straight into the result's pixels (4 bytes each), then blended onto black
// in place. A palette picture is read as its indices (a byte each, at the
// start of each row), which are then looked up in place.
//
// libpng reports a fatal error by calling the error function, which must not
// return. Throwing a C++ exception through the library's C frames is not
// safe, so the handler longjmps back to the setjmp of the step that called
// into the library. Each step is a function that keeps no object with a
// destructor alive across its setjmp, and reports failure by its return
// value; the C++ code around the steps throws after the step has returned.
//
// Nothing large is allocated before the header has been checked: the sides
// against the library's user limits, the pixel count against the loader's
// limit, and the compressed image data the file holds (its IDAT chunks before
// IEND) against the least that can inflate to the rows the header declares,
// counted at the file's own bit depth, channels and interlacing. A file too
// short for its picture is refused; one that may hold it is read, and the
// library reports whatever is missing after all.

namespace litho {
namespace {

constexpr size_t kPngSignatureSize = 8;

// Deflate stores at most 258 bytes in a length code and a distance code of
// one bit each, so a byte of compressed data gives at most 1032 bytes.
constexpr long long kMaxDeflateRatio = 1032;

// The largest ancillary chunk the library may allocate (text, profiles) and
// how many such chunks it keeps; image data is not limited by these.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 128;

// Ancillary chunks that do not change the pixels as decoded here; the library
// skips them unread (their compressed text and profiles are never inflated).
constexpr png_byte kIgnoredChunks[] = {
    'b', 'K', 'G', 'D', '\0', 'c', 'H', 'R', 'M', '\0', 'e', 'X', 'I', 'f', '\0', 'g', 'A', 'M', 'A', '\0',
    'h', 'I', 'S', 'T', '\0', 'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 'o', 'F', 'F', 's', '\0',
    'p', 'C', 'A', 'L', '\0', 'p', 'H', 'Y', 's', '\0', 's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0',
    's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0', 't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0',
    'z', 'T', 'X', 't', '\0'};

// The whole decoding state; plain data only, so that a longjmp skips nothing.
struct PngSession {
  png_structp png;
  png_infop info;
  std::jmp_buf jump;
  char message[160];
  const uint8_t* data;
  size_t size;
  size_t pos;
  // The header as stored, before any expansion is asked for.
  int fileBitDepth;
  int fileColourType;
  int fileInterlace;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", text != nullptr ? text : "");
  std::longjmp(s->jump, 1);
}

// Warnings (a bad CRC in an ancillary chunk, extra data after the image) are
// neither shown nor fatal.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep buffer, png_size_t length) {
  auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
  if (length > s->size - s->pos) png_error(png, "the file is truncated");
  std::memcpy(buffer, s->data + s->pos, length);
  s->pos += length;
}

// Sets up the library on the data, reads the chunks up to the image data and
// asks for 8-bit RGBA rows (palette indices, for a palette picture).
bool ReadPngHeader(PngSession& s) {
  if (setjmp(s.jump) != 0) return false;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (s.png == nullptr) {
    std::snprintf(s.message, sizeof s.message, "out of memory");
    return false;
  }
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) png_error(s.png, "out of memory");
  png_set_read_fn(s.png, &s, ReadFromMemory);
  png_set_user_limits(s.png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(s.png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(s.png, kMaxPngCachedChunks);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              static_cast<int>(sizeof kIgnoredChunks / 5));
  png_read_info(s.png, s.info);
  s.fileBitDepth = png_get_bit_depth(s.png, s.info);
  s.fileColourType = png_get_color_type(s.png, s.info);
  s.fileInterlace = png_get_interlace_type(s.png, s.info);

  if (s.fileColourType == PNG_COLOR_TYPE_PALETTE) {
    // The indices themselves, one byte each: the decoder looks them up, and
    // so sees the ones beyond the palette.
    png_set_packing(s.png);
  } else {
    png_set_expand(s.png);    // grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(s.png);  // 16-bit channels rounded to 8 bits
    png_set_gray_to_rgb(s.png);
    png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);  // opaque where there is no alpha
  }
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  return true;
}

// Reads every row (every pass of an interlaced picture) into `rows`.
bool ReadPngRows(PngSession& s, png_bytepp rows) {
  if (setjmp(s.jump) != 0) return false;
  png_read_image(s.png, rows);
  return true;
}

// The bytes of the filtered rows as stored: each row of each pass its filter
// byte and its pixels' bits rounded up to whole bytes. At most about 2^45 for
// the largest sides, well inside long long.
long long StoredRowBytes(long long width, long long height, int bitDepth, int channels, bool interlaced) {
  const long long bitsPerPixel = static_cast<long long>(bitDepth) * channels;
  const auto rows = [bitsPerPixel](long long w, long long h) { return w > 0 ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0; };
  if (!interlaced) return rows(width, height);
  // Adam7: each pass takes the pixels from x0, y0 on, every dx-th and dy-th.
  static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  long long total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const long long w = (width - kX0[pass] + kDx[pass] - 1) / kDx[pass];
    const long long h = (height - kY0[pass] + kDy[pass] - 1) / kDy[pass];
    if (h > 0) total += rows(w, h);
  }
  return total;
}

// The bytes of compressed image data in the file: the IDAT chunks' contents
// up to IEND (a chunk cut short by the end of the file counts what is there).
// Whatever follows IEND is not image data.
long long StoredImageDataBytes(const uint8_t* data, size_t size) {
  const auto big32 = [data](size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
  };
  long long total = 0;
  size_t pos = kPngSignatureSize;
  while (size - pos >= 8) {
    const size_t length = big32(pos);
    const uint8_t* type = data + pos + 4;
    pos += 8;
    const size_t present = std::min(length, size - pos);
    if (std::memcmp(type, "IDAT", 4) == 0) total += static_cast<long long>(present);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    pos += present;
    pos += std::min<size_t>(4, size - pos);  // the CRC
  }
  return total;
}

// round(c * a / 255), for c and a in 0..255.
inline uint8_t OntoBlack(unsigned c, unsigned a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// Owns the session and frees the library's state on every way out. Whatever
// follows the image data is not read: the picture is complete.
class PngDecoder {
 public:
  PngDecoder() : s_{} {}
  ~PngDecoder() {
    if (s_.png != nullptr) png_destroy_read_struct(&s_.png, s_.info != nullptr ? &s_.info : nullptr, nullptr);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  PictureRaster Decode(const uint8_t* data, size_t size, PictureDataWarnings* warnings) {
    if (data == nullptr || size == 0) throw PictureLoadError("PNG: the file is empty");
    if (size < kPngSignatureSize || png_sig_cmp(data, 0, kPngSignatureSize) != 0) {
      throw PictureLoadError("PNG: not a PNG file");
    }
    s_.data = data;
    s_.size = size;
    if (!ReadPngHeader(s_)) Fail();

    const long long width = png_get_image_width(s_.png, s_.info);
    const long long height = png_get_image_height(s_.png, s_.info);
    if (width <= 0 || height <= 0) throw PictureLoadError("PNG: the picture is empty");
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
      throw PictureLoadError("PNG: the picture is too large (" + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels)");
    }
    // The rows at the file's own depth and channels, before the expansion
    // asked for above, against what the stored image data can inflate to.
    const long long rowBytes = StoredRowBytes(width, height, s_.fileBitDepth, FileChannels(s_.fileColourType),
                                              s_.fileInterlace != PNG_INTERLACE_NONE);
    if (rowBytes > StoredImageDataBytes(data, size) * kMaxDeflateRatio) {
      throw PictureLoadError("PNG: the image data is truncated");
    }
    const bool indexed = s_.fileColourType == PNG_COLOR_TYPE_PALETTE;
    if (png_get_rowbytes(s_.png, s_.info) != static_cast<size_t>(width) * (indexed ? 1 : 4)) {
      throw PictureLoadError("PNG: unexpected output format");
    }

    PictureRaster raster;
    raster.pixels.resize(static_cast<size_t>(width * height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y) {
      rows[y] = reinterpret_cast<png_bytep>(raster.pixels.data() + y * static_cast<size_t>(width));
    }
    if (!ReadPngRows(s_, rows.data())) Fail();
    raster.width = static_cast<int>(width);
    raster.height = static_cast<int>(height);
    if (indexed) {
      if (LookUpIndices(raster) && warnings != nullptr) warnings->damaged = true;
      return raster;
    }

    // Each pixel holds the bytes R, G, B, A; it becomes the colour on black.
    for (uint32_t& pixel : raster.pixels) {
      const auto* rgba = reinterpret_cast<const uint8_t*>(&pixel);
      const unsigned a = rgba[3];
      pixel = a == 255 ? MakeColour(rgba[0], rgba[1], rgba[2])
                       : MakeColour(OntoBlack(rgba[0], a), OntoBlack(rgba[1], a), OntoBlack(rgba[2], a));
    }
    return raster;
  }

 private:
  // Each row holds its pixels' palette indices in its first bytes; they
  // become the entries' colours on black (alpha from tRNS for the entries it
  // lists, opaque after them), from the row's end back, so that no index is
  // overwritten before it is read. An index beyond the palette is black, as
  // nothing says what it was; returns true when there was one.
  bool LookUpIndices(PictureRaster& raster) const {
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(s_.png, s_.info, &palette, &entries);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p unusedColour = nullptr;
    if (png_get_tRNS(s_.png, s_.info, &alphas, &alphaCount, &unusedColour) == 0 || alphas == nullptr) alphaCount = 0;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const png_color c = i < entries && palette != nullptr ? palette[i] : png_color{0, 0, 0};
      const unsigned a = i < alphaCount ? alphas[i] : 255;
      colours[i] = a == 255 ? MakeColour(c.red, c.green, c.blue)
                            : MakeColour(OntoBlack(c.red, a), OntoBlack(c.green, a), OntoBlack(c.blue, a));
    }
    int largest = 0;
    const size_t width = static_cast<size_t>(raster.width);
    for (size_t y = 0; y < static_cast<size_t>(raster.height); ++y) {
      uint32_t* row = raster.pixels.data() + y * width;
      const auto* indices = reinterpret_cast<const uint8_t*>(row);
      for (size_t x = width; x-- > 0;) {
        const uint8_t index = indices[x];
        largest = std::max<int>(largest, index);
        row[x] = colours[index];
      }
    }
    return largest >= entries;
  }

  static int FileChannels(int colourType) {
    switch (colourType) {
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      case PNG_COLOR_TYPE_RGB: return 3;
      case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
      default: return 1;  // grey, palette
    }
  }

  [[noreturn]] void Fail() const {
    std::string message = "PNG: ";
    message += s_.message[0] != '\0' ? s_.message : "the file cannot be decoded";
    throw PictureLoadError(message);
  }

  PngSession s_;
};

}  // namespace

PictureRaster DecodePng(const uint8_t* data, size_t size, PictureDataWarnings* warnings) {
  if (warnings != nullptr) *warnings = {};
  PngDecoder decoder;
  return decoder.Decode(data, size, warnings);
}

}  // namespace litho
