// Cutter-true options benchmark: a deterministic 4000 x 3000 photo-like
// picture, 100 mm wide, a 3 mm cutter. Prints the time of the compensation
// of one pass for each cutter (no stepover: 0.025 mm steps, a 60-pixel
// radius), and of whole runs with a stepover of 0.2 mm.
//
//   cutter_true_bench [WIDTH HEIGHT [THREADS]]
//
// With --runs, whole runs as the command line makes them, each in a child
// process of its own (its clock, processor time and peak memory its own):
// flat, ball and V 90 cutters at a stepover of 0.2 mm and at one position
// per pixel, with the program's lines.
//
//   cutter_true_bench --runs [WIDTH HEIGHT [CASE]]
//
// CASE names those to run ("ball1,vee"): flat, ball, vee (0.2 mm) or
// flat1, ball1, vee1 (one position per pixel).
// A case named with "+y" or "+xy" ("ball1+y") finishes along Y, or along
// X and then Y (--finish); only when named.
// CUTTER_TRUE_BENCH_KEEP=DIR keeps the programs there as CASE.nc.

#include <sys/resource.h>
#include <sys/wait.h>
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
#include "cutter/compensation.h"
#include "toolpath/generation_run.h"
#include "toolpath/surface_raster.h"
#include "parameters/toolpath_parameters.h"

namespace {

using litho::bench::PhotoLikePicture;
using litho::bench::ProcessorSeconds;
using litho::bench::QuietFront;
using litho::bench::SecondsSince;
using Clock = litho::bench::Clock;

struct RunFigures {
  double seconds = 0, processor = 0, peakMb = 0;
  long long lines = 0;
};

// One whole run in a child process.
RunFigures MeasureRun(const litho::PictureRaster& picture, litho::JobSettings job, const std::string& name) {
  // CUTTER_TRUE_BENCH_KEEP=DIR keeps each run's program as DIR/NAME.nc (to
  // compare programs before and after a change with cmp).
  const char* keep = std::getenv("CUTTER_TRUE_BENCH_KEEP");
  const std::string output =
      keep ? (std::filesystem::path(keep) / (name + ".nc")).string()
           : (std::filesystem::temp_directory_path() / ("cutter-true-bench-" + std::to_string(::getpid()) + ".nc")).string();
  if (keep) std::filesystem::remove(output);
  job.gcodeFileName = output;
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    QuietFront front;
    const long long lines = litho::GenerateToolpath(job, picture, front);
    (void)!write(fds[1], &lines, sizeof lines);
    _exit(0);
  }
  close(fds[1]);
  RunFigures f;
  if (read(fds[0], &f.lines, sizeof f.lines) != ssize_t(sizeof f.lines)) std::fprintf(stderr, "the run failed\n");
  close(fds[0]);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  f.seconds = SecondsSince(start);
  f.processor = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  f.peakMb = double(u.ru_maxrss) / 1024;
  if (!keep) std::filesystem::remove(output);
  return f;
}

int WholeRuns(int width, int height, const char* only) {
  const litho::PictureRaster picture = PhotoLikePicture(width, height);
  std::printf("picture %d x %d, 100 mm wide, a 3 mm cutter, one pass\n", width, height);
  for (const char* stepover : {"0.2", ""}) {
    for (litho::CutterKind kind : {litho::CutterKind::Flat, litho::CutterKind::Ball, litho::CutterKind::Vee}) {
      for (litho::FinishDirection finish :
           {litho::FinishDirection::X, litho::FinishDirection::Y, litho::FinishDirection::XY}) {
        const bool alongX = finish == litho::FinishDirection::X;
        const std::string name = std::string(litho::CutterKindWord(kind)) + (*stepover ? "" : "1") +
                                 (alongX ? "" : std::string("+") + litho::FinishDirectionWord(finish));
        if (!only && !alongX) continue;
        if (only && ("," + std::string(only) + ",").find("," + name + ",") == std::string::npos) continue;
        litho::JobSettings job;
        job.toolpath.stepover = stepover;
        job.toolpath.cutter = kind;
        job.toolpath.finish = finish;
        const RunFigures f = MeasureRun(picture, job, name);
        std::printf("%-22s cutter %-5s%-3s %8.3f s  (processor %8.3f s, peak %6.0f MB), %lld lines\n",
                    *stepover ? "stepover 0.2 mm" : "one position per pixel", litho::CutterKindWord(kind),
                    alongX ? "" : (std::string("+") + litho::FinishDirectionWord(finish)).c_str(), f.seconds,
                    f.processor, f.peakMb, f.lines);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--runs") {
    return WholeRuns(argc > 3 ? std::atoi(argv[2]) : 4000, argc > 3 ? std::atoi(argv[3]) : 3000,
                     argc > 4 ? argv[4] : nullptr);
  }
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
  for (litho::CutterChoice kind : {litho::CutterChoice{}, litho::CutterChoice{litho::CutterKind::Flat},
                                   litho::CutterChoice{litho::CutterKind::Ball}, litho::CutterChoice{litho::CutterKind::Vee}}) {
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
