// Cutter-true options benchmark: a deterministic 4000 x 3000 photo-like
// picture, 100 mm wide, a 3 mm cutter. Prints the time of the compensation
// of one pass for each cutter (no stepover: 0.025 mm steps, a 60-pixel
// radius), and of whole runs with a stepover of 0.2 mm.
//
//   cutter_true_bench [WIDTH HEIGHT [THREADS]]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/picture_raster.h"
#include "toolpath/brightness.h"
#include "toolpath/compensation.h"
#include "toolpath/generation_run.h"
#include "toolpath/surface_raster.h"
#include "toolpath/toolpath_parameters.h"

namespace {

using litho::bench::PhotoLikePicture;
using litho::bench::ProcessorSeconds;
using litho::bench::QuietFront;
using litho::bench::SecondsSince;
using Clock = litho::bench::Clock;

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
  const litho::LargeVector<double> intended = litho::PassSurface(brightness, p, linear, 0);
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
    const litho::LargeVector<double> z = litho::CompensateSurface(intended, width, height, cutter, p.stepPerPixel, threads);
    std::printf("compensation %-6s %.3f s  (processor time %.3f s)\n", s.name, SecondsSince(start),
                ProcessorSeconds() - cpu);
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
    const double seconds = SecondsSince(start), cpuSeconds = ProcessorSeconds() - cpu;
    std::filesystem::remove(output);
    std::printf("whole run, stepover 0.2 mm, cutter %-5s %.3f s  (processor time %.3f s), %lld lines\n",
                litho::CutterKindWord(kind), seconds, cpuSeconds, static_cast<long long>(lines));
  }
  return 0;
}
