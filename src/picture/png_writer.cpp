#include "picture/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "base/atomic_file.h"

// libpng reports a fatal error by calling the error function, which must
// not return: it longjmps back to the setjmp of the one function that calls
// into the library, which keeps no object with a destructor alive across
// it and reports failure by its return value.

namespace litho {
namespace {

struct PngWriteSession {
  std::jmp_buf jump;
  char message[160];
  std::string* out;
};

void OnError(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngWriteSession*>(png_get_error_ptr(png));
  std::strncpy(s->message, message ? message : "", sizeof s->message - 1);
  s->message[sizeof s->message - 1] = '\0';
  std::longjmp(s->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* s = static_cast<PngWriteSession*>(png_get_io_ptr(png));
  s->out->append(reinterpret_cast<const char*>(data), size);
}

void OnFlush(png_structp) {}

// The whole encoding; false with the library's message on failure. `rows`
// must stay alive and unchanged across the setjmp.
bool Encode(PngWriteSession& s, int width, int height, png_bytep* rows, int bitDepth = 8) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (!png) {
    std::strcpy(s.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(s.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (!info) png_error(png, "out of memory");
  png_set_write_fn(png, &s, OnWrite, OnFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A 16-bit picture holds numbers (heights), not light: no colour space.
  if (bitDepth == 8) png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_compression_level(png, 3);  // pictures of millions of pixels: speed before the last few bytes
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string EncodeGreyPng(int width, int height, const std::vector<uint8_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
    throw PictureWriteError("Cannot encode a picture of no pixels");
  }
  std::string out;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + size_t(y) * width);
  PngWriteSession s{};
  s.out = &out;
  if (!Encode(s, width, height, rows.data())) throw PictureWriteError(std::string("PNG: ") + s.message);
  return out;
}

std::string EncodeGrey16Png(int width, int height, const std::vector<uint16_t>& values) {
  if (width <= 0 || height <= 0 || values.size() != size_t(width) * size_t(height)) {
    throw PictureWriteError("Cannot encode a picture of no pixels");
  }
  // PNG keeps 16-bit samples most significant byte first.
  std::vector<uint8_t> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(values[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(values[i] & 0xFF);
  }
  std::string out;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = bytes.data() + size_t(y) * width * 2;
  PngWriteSession s{};
  s.out = &out;
  if (!Encode(s, width, height, rows.data(), 16)) throw PictureWriteError(std::string("PNG: ") + s.message);
  return out;
}

GreyPngFile::GreyPngFile(const std::string& fileName, Placement placement) : fileName_(fileName) {
  const auto refuse = [&](int error) {
    throw PictureWriteError("Cannot create file " + fileName + ": " + std::strerror(error));
  };
  if (placement == Placement::KeepExisting) {
    if (const int error = ExistingNameError(fileName)) refuse(error);
  }
  try {
    file_.emplace(fileName, placement, NewFileMode());
  } catch (const AtomicFileError& e) {
    refuse(e.error);
  }
}

void GreyPngFile::Write(int width, int height, const std::vector<uint8_t>& pixels) {
  if (!file_) throw PictureWriteError("Cannot write file " + fileName_ + ": written already");
  std::string bytes;
  try {
    bytes = EncodeGreyPng(width, height, pixels);
  } catch (const PictureWriteError& e) {
    throw PictureWriteError("Cannot write file " + fileName_ + ": " + e.what());
  }
  WriteBytes(bytes);
}

void GreyPngFile::Write16(int width, int height, const std::vector<uint16_t>& values) {
  if (!file_) throw PictureWriteError("Cannot write file " + fileName_ + ": written already");
  std::string bytes;
  try {
    bytes = EncodeGrey16Png(width, height, values);
  } catch (const PictureWriteError& e) {
    throw PictureWriteError("Cannot write file " + fileName_ + ": " + e.what());
  }
  WriteBytes(bytes);
}

void GreyPngFile::WriteBytes(const std::string& bytes) {
  try {
    file_->Write(bytes);
    file_->Commit();
  } catch (const AtomicFileError& e) {
    file_.reset();  // the temporary file goes
    if (e.step == AtomicFileError::Step::Place) {
      throw PictureWriteError("Cannot create file " + fileName_ + ": " + std::strerror(e.error));
    }
    throw PictureWriteError("Cannot write file " + fileName_ + ": " + std::strerror(e.error));
  }
  file_.reset();
}

void WriteGreyPng(const std::string& fileName, int width, int height, const std::vector<uint8_t>& pixels,
                  Placement placement) {
  GreyPngFile(fileName, placement).Write(width, height, pixels);
}

}  // namespace litho
