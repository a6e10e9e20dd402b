#pragma once

// A small JPEG written with libjpeg at test time, for the tests of damaged
// and cut-off files.

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

namespace litho::jpegfixture {

// A baseline colour JPEG of width x height pixels with fine detail, so that
// the scan is most of the file and a part that is filled in (flat grey)
// differs from the picture.
inline std::vector<uint8_t> DetailedJpeg(int width, int height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<JSAMPLE>(x * 255 / width);
      row[3 * x + 1] = static_cast<JSAMPLE>((x * 37) ^ (y * 11));
      row[3 * x + 2] = static_cast<JSAMPLE>((x * y) & 0xFF);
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

}  // namespace litho::jpegfixture
