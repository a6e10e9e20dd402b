#include "picture/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_loader.h"

// GIF decoder on giflib, reading record by record and stopping after the
// first image, so that later frames of an animation are never decoded (nor
// allocated, nor even checked).
//
// The result has the logical screen's size, enlarged where the first frame
// reaches beyond it. The first frame is drawn at its own position without
// transparency, in its local colour table when it has one, else in the global
// one; the rest of the screen takes the global table's background colour, or
// black when there is no global table. Palette indices beyond the table in use
// are black, and so is a frame without any colour table.
//
// Rows of an interlaced frame arrive in four passes (every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1): DGifGetLine hands
// them over in that order and they are put in place here. (DGifSlurp would
// de-interlace by itself, but it reads every frame of the file.)

namespace litho {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw PictureLoadError("GIF: " + what); }

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), reader->size - reader->pos);
  std::memcpy(buffer, reader->data + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void FailGif(const GifFileType* gif, const char* doing) {
  const char* text = GifErrorString(gif->Error);
  Fail(std::string(doing) + ": " + (text != nullptr ? text : "unknown error"));
}

uint32_t ColourAt(const ColorMapObject* map, int index) {
  if (map == nullptr || map->Colors == nullptr || index < 0 || index >= map->ColorCount) return 0;
  const GifColorType& c = map->Colors[index];
  return MakeColour(c.Red, c.Green, c.Blue);
}

// Skips an extension block and its sub-blocks.
void SkipExtension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) FailGif(gif, "reading an extension");
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) FailGif(gif, "reading an extension");
  }
}

// An upper bound of the pixels that `bytes` of LZW data can encode: a code
// takes at least 1 bit (giflib accepts a minimum code size of 0) and gives at
// most 4096 pixels. A frame declared bigger than that is refused before its
// raster is allocated.
bool CanHoldPixels(size_t bytes, int64_t pixels) {
  return pixels / 4096 / 8 <= static_cast<int64_t>(bytes);
}

}  // namespace

PictureRaster DecodeGif(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) Fail("the file is empty");
  MemoryReader reader{data, size, 0};
  int openError = 0;
  GifHandle gif(DGifOpen(&reader, &ReadFromMemory, &openError));
  if (!gif) {
    const char* text = GifErrorString(openError);
    Fail(text != nullptr ? text : "not a GIF file");
  }

  // Extensions (comments, graphic control, application blocks) before the
  // first image are skipped: the frame is drawn without transparency.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) FailGif(gif.get(), "reading the file");
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      SkipExtension(gif.get());
      continue;
    }
    Fail("the file holds no image");
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) FailGif(gif.get(), "reading the image descriptor");

  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0) Fail("the first image has no pixels");
  const int64_t width = std::max<int64_t>(gif->SWidth, int64_t(frame.Left) + frame.Width);
  const int64_t height = std::max<int64_t>(gif->SHeight, int64_t(frame.Top) + frame.Height);
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    Fail("the picture is too large");
  }
  if (!CanHoldPixels(reader.size - reader.pos, int64_t(frame.Width) * frame.Height)) {
    Fail("the image data is truncated");
  }

  PictureRaster out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  const ColorMapObject* global = gif->SColorMap;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), ColourAt(global, gif->SBackGroundColor));

  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = ColourAt(frame.ColorMap != nullptr ? frame.ColorMap : global, i);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  static constexpr int kPassStart[4] = {0, 4, 2, 1};
  static constexpr int kPassStep[4] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0;
    const int step = frame.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) FailGif(gif.get(), "reading the image data");
      uint32_t* dst = out.pixels.data() + static_cast<size_t>(frame.Top + row) * out.width + frame.Left;
      for (int x = 0; x < frame.Width; ++x) dst[x] = colours[line[x]];
    }
  }
  return out;
}

}  // namespace litho
