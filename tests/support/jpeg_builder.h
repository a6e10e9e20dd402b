#pragma once

// JPEGs written with libjpeg at test time: any samples, and a small colour
// picture for the tests of damaged and cut-off files.

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

namespace litho::jpegfixture {

// Encodes width x height pixels of `components` samples each, sample(x, y,
// channel) giving each, at `quality` (90 unless given). The file holds the
// colour space `stored`; JCS_UNKNOWN leaves libjpeg's choice for `input`.
template <typename Sample>
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                                Sample sample, int quality = 90) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = input;
  jpeg_set_defaults(&cinfo);
  if (stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, stored);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      for (int ch = 0; ch < components; ++ch) row[size_t(x) * components + ch] = static_cast<JSAMPLE>(sample(x, y, ch));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

// A baseline colour JPEG of width x height pixels with fine detail, so that
// the scan is most of the file and a part that is filled in (flat grey)
// differs from the picture.
inline std::vector<uint8_t> DetailedJpeg(int width, int height) {
  return EncodeJpeg(width, height, 3, JCS_RGB, JCS_UNKNOWN, [width](int x, int y, int ch) {
    return ch == 0 ? x * 255 / width : ch == 1 ? (x * 37) ^ (y * 11) : (x * y) & 0xFF;
  });
}

}  // namespace litho::jpegfixture
