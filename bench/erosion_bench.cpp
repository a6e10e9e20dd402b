// Erosion benchmark: the surface a cutter leaves over the lowest tips of a
// toolpath, on the simulated piece of a 4000 x 3000 picture 100 mm wide
// with a 3 mm cutter (a padded grid of 4218 x 3225 samples of 0.02515 mm,
// 61 samples of padding), under a ball, a V of 90 and of 30 degrees and a
// flat cutter; on two threads. Times the erosion in single precision
// against the way through the cutter compensation (tips negated into
// doubles, compensated over the whole padded grid, cropped), on the clock
// and in processor time, the median of ROUNDS, and prints the largest
// difference between the two.
//
//   erosion_bench [ROUNDS [TIPS [THREADS [CUTTER [COMPARE]]]]]
//
// TIPS: photo (default: the benchmarks' photo-like picture, one scan line
// per picture row, in untouched stock), rows (the same with a scan line
// every eighth picture row, as with a stepover of 0.2 mm), waves (smooth
// waves over the whole grid, no grain). CUTTER: ball, V90, V30, flat or
// all (default). COMPARE: 0 times the erosion alone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/large_array.h"
#include "bench_support.h"
#include "cutter/compensation.h"
#include "cutter/cutter.h"
#include "cutter/erosion.h"

namespace {

using litho::bench::Clock;
using litho::bench::ProcessorSeconds;
using litho::bench::SecondsSince;

constexpr int kColumns = 4096, kRows = 3103, kPad = 61;
constexpr int kPaddedColumns = kColumns + 2 * kPad, kPaddedRows = kRows + 2 * kPad;
constexpr double kSide = 0.02515;
constexpr double kStep = 0.025;  // of the picture's pixels
constexpr double kDepth = 2.5;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The lowest tip per sample of a raster over the picture, one scan line
// every `every` picture rows, each pixel's depth at its centre, the picture
// a cutter's radius in from the grid's corner.
litho::LargeVector<float> PictureTips(int every) {
  litho::LargeVector<float> tips(size_t(kPaddedColumns) * kPaddedRows, 0.0f);
  const litho::PictureRaster picture = litho::bench::PhotoLikePicture(4000, 3000);
  for (int py = 0; py < picture.height; py += every) {
    const int row = kPad + int(std::floor((1.5 + (py + 0.5) * kStep) / kSide));
    for (int px = 0; px < picture.width; ++px) {
      const int column = kPad + int(std::floor((1.5 + (px + 0.5) * kStep) / kSide));
      const double grey = double((picture.At(px, py) >> 8) & 0xff) / 255.0;
      float& t = tips[size_t(row) * kPaddedColumns + column];
      t = std::min(t, float(-kDepth * (1.0 - grey)));
    }
  }
  return tips;
}

litho::LargeVector<float> WaveTips() {
  litho::LargeVector<float> tips(size_t(kPaddedColumns) * kPaddedRows);
  for (int r = 0; r < kPaddedRows; ++r) {
    for (int c = 0; c < kPaddedColumns; ++c) {
      const double u = double(c) / kPaddedColumns, v = double(r) / kPaddedRows;
      const double level = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u) +
                           0.15 * std::sin(40.0 * u) * std::sin(31.0 * v);
      tips[size_t(r) * kPaddedColumns + c] = float(-kDepth * std::clamp(level, 0.0, 1.0));
    }
  }
  return tips;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string kind = argc > 2 ? argv[2] : "photo";
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const std::string only = argc > 4 ? argv[4] : "all";
  const bool compare = argc > 5 ? std::atoi(argv[5]) != 0 : true;
  const litho::LargeVector<float> tips =
      kind == "waves" ? WaveTips() : PictureTips(kind == "rows" ? 8 : 1);
  std::printf("tips: %s, grid %dx%d padded by %d, %d threads\n", kind.c_str(), kColumns, kRows, kPad, threads);
  struct Case {
    const char* name;
    litho::CutterKind kind;
    double angle;
  } cases[] = {{"ball", litho::CutterKind::Ball, 90},
               {"V90", litho::CutterKind::Vee, 90},
               {"V30", litho::CutterKind::Vee, 30},
               {"flat", litho::CutterKind::Flat, 90}};
  for (const Case& c : cases) {
    if (only != "all" && only != c.name) continue;
    litho::CutterProfile cutter;
    cutter.kind = c.kind;
    cutter.radius = 1.5;
    cutter.veeAngle = c.angle;
    std::vector<double> wall, cpu, oldWall, oldCpu;
    litho::LargeVector<float> surface(size_t(kColumns) * kRows);
    litho::LargeVector<double> cropped(size_t(kColumns) * kRows);
    for (int i = 0; i < rounds; ++i) {
      auto start = Clock::now();
      double cpuStart = ProcessorSeconds();
      litho::ErodeByProfile(tips.data(), kPaddedColumns, kPaddedRows, kPad, kColumns, kRows, cutter, kSide, threads,
                            nullptr, nullptr, surface.data());
      wall.push_back(SecondsSince(start));
      cpu.push_back(ProcessorSeconds() - cpuStart);

      if (!compare) continue;
      start = Clock::now();
      cpuStart = ProcessorSeconds();
      litho::LargeVector<double> negated(tips.size());
      for (size_t j = 0; j < tips.size(); ++j) negated[j] = -double(tips[j]);
      const litho::LargeVector<double> raised =
          litho::CompensateSurface(negated, kPaddedColumns, kPaddedRows, cutter, kSide, threads);
      for (int r = 0; r < kRows; ++r) {
        const double* in = raised.data() + size_t(r + kPad) * kPaddedColumns + kPad;
        double* out = cropped.data() + size_t(r) * kColumns;
        for (int col = 0; col < kColumns; ++col) out[col] = std::min(0.0, -in[col]);
      }
      oldWall.push_back(SecondsSince(start));
      oldCpu.push_back(ProcessorSeconds() - cpuStart);
    }
    if (!compare) {
      std::printf("%-5s erosion %.3f s (processor %.3f s)\n", c.name, Median(wall), Median(cpu));
      continue;
    }
    double largest = 0;
    for (size_t j = 0; j < cropped.size(); ++j) largest = std::max(largest, std::fabs(double(surface[j]) - cropped[j]));
    std::printf("%-5s erosion %.3f s (processor %.3f s)   through the compensation %.3f s (processor %.3f s)   "
                "largest difference %.2g\n",
                c.name, Median(wall), Median(cpu), Median(oldWall), Median(oldCpu), largest);
    std::fflush(stdout);
  }
  return 0;
}
