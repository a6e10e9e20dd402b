// Preview benchmark: the simulated piece and the machining time of a
// deterministic 4000 x 3000 photo-like picture, 100 mm wide with a 3 mm
// cutter (steps of about 0.025 mm), one pass; then with a stepover of
// 0.2 mm, and of 0.5 mm with a V (moves swept exactly). Prints the whole ComputePreview on the clock and in processor
// time (medians), the simulation's part alone, and the first round, which
// takes all its memory afresh. The most memory the large arrays took at
// once is printed too, and the time alone (ComputePreviewTime) for another
// rapid rate, and the longest wait for a cancelled preview to return.
//
//   preview_bench [WIDTH HEIGHT [ROUNDS [CASE [DIMENSION]]]]
//     (CASE: 1-6, only that case, 0 all; DIMENSION: the width in mm, 100)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/large_array.h"
#include "bench_support.h"
#include "picture/picture_raster.h"
#include "preview/preview.h"
#include "simulation/simulation.h"

namespace {

using litho::bench::Clock;
using litho::bench::PhotoLikePicture;
using litho::bench::ProcessorSeconds;

double Since(Clock::time_point start) { return litho::bench::SecondsSince(start); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int only = argc > 4 ? std::atoi(argv[4]) : 0;
  const std::string dimension = argc > 5 ? argv[5] : "100";
  const litho::PictureRaster picture = PhotoLikePicture(width, height);
  struct Case {
    const char* name;
    const char* stepover;
    litho::CutterChoice cutter;
  } cases[] = {{"no stepover, no cutter option (flat)", "", std::nullopt},
               {"no stepover, ball", "", litho::CutterKind::Ball},
               {"no stepover, V 90 degrees", "", litho::CutterKind::Vee},
               {"stepover 0.2 mm, no cutter option (flat)", "0.2", std::nullopt},
               {"stepover 0.2 mm, ball", "0.2", litho::CutterKind::Ball},
               // Positions further apart than the samples: every move swept exactly.
               {"stepover 0.5 mm, V 30 degrees", "0.5", litho::CutterKind::Vee}};
  int number = 0;
  for (const Case& c : cases) {
    if (++number != only && only != 0) continue;
    litho::JobSettings job;  // 100 mm wide, a 3 mm cutter, 2.5 mm deep in one pass
    job.toolpath.stepover = c.stepover;
    job.toolpath.cutter = c.cutter;
    job.dimension = dimension;
    if (c.cutter == litho::CutterKind::Vee && *c.stepover) job.toolpath.veeAngle = "30";
    std::vector<double> wall, cpu, simulation;
    litho::PreviewResult r = {};
    // The first round takes its memory afresh, as the first preview does;
    // later rounds find the arrays the one before gave back, as the window's
    // recomputations do.
    litho::ReleaseKeptArrays();
    litho::ResetLargeArrayPeak();
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      const double cpuStart = ProcessorSeconds();
      Clock::time_point surfaceStart{};
      r = litho::ComputePreview(job, picture, litho::MachineLimits{}, nullptr, [&](double f) {
        if (f >= 0.5 && surfaceStart == Clock::time_point{}) surfaceStart = Clock::now();
      });
      wall.push_back(Since(start));
      cpu.push_back(ProcessorSeconds() - cpuStart);
      simulation.push_back(Since(surfaceStart));
    }
    std::printf("%-42s %.3f s  (processor %.3f s; surface and pictures %.3f s; first round %.3f s), grid %dx%d, "
                "%llu lines, large arrays at most %.0f MB\n",
                c.name, Median(wall), Median(cpu), Median(simulation), wall.front(), r.grid.columns, r.grid.rows,
                static_cast<unsigned long long>(r.time.lines), double(litho::LargeArrayPeakBytes()) / 1e6);
    // The time alone, as for a change of the machine's rates.
    std::vector<double> timeWall, timeCpu;
    litho::MachineLimits slower;
    slower.rapidRate = 1000;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      const double cpuStart = ProcessorSeconds();
      litho::ComputePreviewTime(job, picture, slower);
      timeWall.push_back(Since(start));
      timeCpu.push_back(ProcessorSeconds() - cpuStart);
    }
    std::printf("%-42s %.3f s  (processor %.3f s) for the time alone\n", "", Median(timeWall), Median(timeCpu));
    // How long a cancelled preview takes to stop: cancelled at eight points
    // through its work, the longest wait from the flag to its return.
    const double whole = Median(wall);
    double longest = 0;
    for (int k = 1; k <= 8; ++k) {
      std::atomic<bool> cancelled{false};
      Clock::time_point flagged{};
      std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(whole * k / 9));
        flagged = Clock::now();
        cancelled.store(true);
      });
      try {
        litho::ComputePreview(job, picture, litho::MachineLimits{}, &cancelled);
      } catch (const litho::PreviewCancelled&) {
      }
      const Clock::time_point returned = Clock::now();
      canceller.join();
      if (flagged != Clock::time_point{} && returned > flagged) longest = std::max(longest, Since(flagged) - Since(returned));
    }
    std::printf("%-42s %.3f s at most from a cancellation to the return\n", "", longest);
  }
  return 0;
}
