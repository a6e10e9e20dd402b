#pragma once

// What the generation benchmarks share: the photo-like pictures they run on,
// a front that stays quiet but for messages, and the clocks they read.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "picture/picture_raster.h"
#include "toolpath/run_front.h"

namespace litho::bench {

using Clock = std::chrono::steady_clock;

// Smooth shading, a round shape, a black corner and a little sensor noise,
// like a photo; the same picture for the same size in every benchmark.
inline PictureRaster PhotoLikePicture(int width, int height) {
  PictureRaster p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<size_t>(width) * height);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      double level = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u);
      const double dx = u - 0.6, dy = v - 0.4;
      if (dx * dx + dy * dy < 0.04) level = 0.9 - 2.0 * (dx * dx + dy * dy);
      if (u < 0.1 && v > 0.8) level = 0;  // a black corner
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      const int grey = std::clamp(int(level * 255) + (level > 0 ? noise : 0), 0, 255);
      const int r = std::clamp(grey + 10, 0, 255), g = grey, b = std::clamp(grey - 10, 0, 255);
      p.pixels[static_cast<size_t>(y) * width + x] = MakeColour(uint8_t(r), uint8_t(g), uint8_t(b));
    }
  }
  return p;
}

// Soft waves with fine grain on them: most scanline pixels differ from
// their neighbours, so nearly every pixel is a move, as in a photograph.
inline PictureRaster WavyPicture(int width, int height) {
  PictureRaster p;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t(width) * height);
  uint32_t seed = 2024;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double level = 0.5 + 0.35 * std::sin(9 * u + 3 * v) * std::cos(5 * v - 2 * u);
      seed = seed * 1664525u + 1013904223u;
      const int grey = std::clamp(int(level * 255) + int(seed >> 29) - 4, 1, 255);
      p.pixels[size_t(y) * width + x] = MakeColour(uint8_t(grey), uint8_t(grey), uint8_t(grey));
    }
  }
  return p;
}

// Shows nothing but the run's messages, on standard error.
class QuietFront : public RunFront {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of every thread of the program so far, in the program and
// in the system: on a shared machine the clock on the wall also counts the
// time others take.
inline double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Writes the picture as a 24-bit bitmap, the file the command line reads.
inline void WriteBitmap(const PictureRaster& picture, const std::string& file) {
  const uint32_t rowBytes = (uint32_t(picture.width) * 3 + 3) / 4 * 4;
  const uint32_t dataBytes = rowBytes * uint32_t(picture.height);
  std::vector<unsigned char> out(54 + size_t(dataBytes), 0);
  auto put = [&out](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, 54 + dataBytes, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(picture.width), 4);
  put(22, uint32_t(picture.height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, dataBytes, 4);
  for (int y = 0; y < picture.height; ++y) {
    unsigned char* row = out.data() + 54 + size_t(picture.height - 1 - y) * rowBytes;
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      row[3 * x] = static_cast<unsigned char>(c);
      row[3 * x + 1] = static_cast<unsigned char>(c >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(c >> 16);
    }
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace litho::bench
