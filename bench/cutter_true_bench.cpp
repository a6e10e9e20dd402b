// Cutter-true options benchmark: a deterministic 4000 x 3000 photo-like
// picture, 100 mm wide, a 3 mm cutter. Prints the time of the compensation
// of one pass for each cutter (no stepover: 0.025 mm steps, a 60-pixel
// radius), and of whole runs with a stepover of 0.2 mm.
//
//   cutter_true_bench [WIDTH HEIGHT [THREADS]]

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_raster.h"
#include "toolpath/brightness.h"
#include "toolpath/compensation.h"
#include "toolpath/generation_run.h"
#include "toolpath/surface_raster.h"
#include "toolpath/toolpath_parameters.h"

namespace {

using Clock = std::chrono::steady_clock;

// Smooth shading, a few round shapes and a little sensor noise, like a photo
// (the same picture as toolpath_bench's).
litho::PictureRaster PhotoLikePicture(int width, int height) {
  litho::PictureRaster p;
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
      p.pixels[static_cast<size_t>(y) * width + x] = litho::MakeColour(uint8_t(r), uint8_t(g), uint8_t(b));
    }
  }
  return p;
}

class QuietFront : public litho::RunFront {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of every thread of the program: on a shared machine the
// clock on the wall also counts the time others take.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 2;
  const litho::PictureRaster picture = PhotoLikePicture(width, height);
  litho::BrightnessRaster brightness;
  const int maxBrightness = litho::SurveyBrightness(picture, brightness);

  litho::JobSettings job;  // 100 mm wide, a 3 mm cutter, 2.5 mm deep in one pass
  const litho::ToolpathParameters p = litho::DeriveParameters(job, width, height, maxBrightness);
  std::printf("picture            %d x %d, step %.4f mm, cutter radius %.0f pixels, %d threads\n", width, height,
              p.stepPerPixel, std::floor(1.5 / p.stepPerPixel), threads);

  litho::ToolpathOptionValues linear;
  const std::vector<double> intended = litho::PassSurface(brightness, p, linear, 0);
  struct Shape {
    const char* name;
    litho::CutterKind kind;
    double angle;
  } shapes[] = {{"flat", litho::CutterKind::Flat, 90},
                {"ball", litho::CutterKind::Ball, 90},
                {"vee 90", litho::CutterKind::Vee, 90},
                {"vee 30", litho::CutterKind::Vee, 30}};
  for (const Shape& s : shapes) {
    litho::CutterProfile cutter{s.kind, 1.5, s.angle};
    const auto start = Clock::now();
    const double cpu = ProcessorSeconds();
    const std::vector<double> z = litho::CompensateSurface(intended, width, height, cutter, p.stepPerPixel, threads);
    std::printf("compensation %-6s %.3f s  (processor time %.3f s)\n", s.name, Since(start), ProcessorSeconds() - cpu);
  }

  const std::string output =
      (std::filesystem::temp_directory_path() / ("cutter-true-bench-" + std::to_string(::getpid()) + ".nc")).string();
  job.gcodeFileName = output;
  job.toolpath.stepover = "0.2";
  for (litho::CutterKind kind : {litho::CutterKind::None, litho::CutterKind::Flat, litho::CutterKind::Ball,
                                 litho::CutterKind::Vee}) {
    job.toolpath.cutter = kind;
    QuietFront front;
    const auto start = Clock::now();
    const double cpu = ProcessorSeconds();
    const int64_t lines = litho::GenerateToolpath(job, picture, front);
    const double seconds = Since(start), cpuSeconds = ProcessorSeconds() - cpu;
    std::filesystem::remove(output);
    std::printf("whole run, stepover 0.2 mm, cutter %-5s %.3f s  (processor time %.3f s), %lld lines\n",
                litho::CutterKindWord(kind), seconds, cpuSeconds, static_cast<long long>(lines));
  }
  return 0;
}
