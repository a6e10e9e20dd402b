// Machining time benchmark. First the estimate's speed on a large program
// (a deterministic photo-like picture, default settings, depth of cut 1:
// three passes), read from its file and from memory; then the estimate
// against GRBL 1.1's planner for the three reference pictures at 50, 500
// and 2000 mm/s^2.
//
//   machining_time_bench [WIDTH HEIGHT [REFERENCE_FOLDER]]
//
// REFERENCE_FOLDER holds portrait.bmp, ramp-frame.bmp and stripes.bmp
// (default /work/shared/reference/machining-time); missing pictures are
// left out of the table.

#include <sys/resource.h>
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
#include "picture/picture_loader.h"
#include "picture/picture_raster.h"
#include "toolpath/generation_run.h"
#include "machine/grbl_settings.h"
#include "machine/machining_time.h"

namespace {

using Clock = litho::bench::Clock;
using litho::bench::ProcessorSeconds;
using litho::bench::QuietFront;
using litho::bench::SecondsSince;
using litho::bench::WavyPicture;

// The process id keeps two benchmarks running at once from writing to the same file. Within one
// process a stem gives the same name each time, so a caller must be done with one program before
// it generates the next under that stem.
std::string TempName(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".nc")).string();
}

// Generates one program, then times the estimate twice over the same bytes: from the file, and
// from a string filled outside the timed span, so the gap between the two figures is the cost of
// reading.
void SpeedOnALargeProgram(int width, int height) {
  const std::string output = TempName("machining-time-bench");
  litho::JobSettings job;
  job.gcodeFileName = output;
  job.depthOfCut = "1";
  QuietFront front;
  const int64_t lines = litho::GenerateToolpath(job, WavyPicture(width, height), front);
  const double bytes = double(std::filesystem::file_size(output));

  // Once to bring the file into the page cache, then timed.
  litho::EstimateMachiningTimeOfFile(output);
  auto start = Clock::now();
  double cpu = ProcessorSeconds();
  const litho::MachiningTime t = litho::EstimateMachiningTimeOfFile(output);
  const double fromFile = SecondsSince(start), fromFileCpu = ProcessorSeconds() - cpu;

  // Sized from the file so that one fread can take it all. The resize below cuts it to what was
  // really read, which leaves an empty text if the file did not open.
  std::string text(size_t(bytes), '\0');
  {
    std::FILE* f = std::fopen(output.c_str(), "rb");
    const size_t got = f ? std::fread(text.data(), 1, text.size(), f) : 0;
    if (f) std::fclose(f);
    text.resize(got);
  }
  std::filesystem::remove(output);
  start = Clock::now();
  cpu = ProcessorSeconds();
  const litho::MachiningTime inMemory = litho::EstimateMachiningTime(text);
  const double fromMemory = SecondsSince(start), fromMemoryCpu = ProcessorSeconds() - cpu;

  // The pass count is fixed text that goes with the depth of cut of 1 set above; change the two
  // together.
  std::printf("program            %d x %d picture, 3 passes, %lld lines, %.1f MB\n", width, height,
              static_cast<long long>(lines), bytes / 1e6);
  std::printf("estimate           %s\n", litho::MachiningTimeText(t, '.').c_str());
  std::printf("  at the feeds     %.0f s, with acceleration %.0f s\n", t.secondsAtProgrammedFeeds, t.seconds);
  // Both rates divide by processor time, not by the clock, so waiting for the disk does not lower
  // them: 3,000,000 lines in 0.5 s of processor time print as 6.0 million lines/s.
  auto report = [&](const char* what, double wall, double processor) {
    std::printf("%-18s %.3f s, processor %.3f s  (%.1f million lines/s, %.0f MB/s of processor time)\n", what, wall,
                processor, double(t.lines) / processor / 1e6, bytes / processor / 1e6);
  };
  report("from the file", fromFile, fromFileCpu);
  report("from memory", fromMemory, fromMemoryCpu);
  // Compared without a tolerance: both ways must do the same arithmetic on the same text, so even
  // a difference in the last bit is reported.
  if (inMemory.seconds != t.seconds) std::printf("THE ESTIMATE FROM MEMORY DIFFERS FROM THE FILE'S\n");
}

// Expected times in seconds for one picture. grbl[i] belongs to kAccelerations[i], so the two
// arrays must keep the same order and length.
struct Reference {
  const char* picture;
  double atFeeds;
  double grbl[3];
};

// GRBL 1.1h's planner on `--depth-of-cut=1.25 PICTURE OUT.nc`: every axis
// 2000 mm/min, 250 steps/mm, junction deviation 0.01 mm.
constexpr Reference kReferences[] = {
    {"portrait.bmp", 6502.78, {19305.61, 7729.43, 6575.45}},
    {"ramp-frame.bmp", 1600.24, {1917.78, 1631.89, 1604.69}},
    {"stripes.bmp", 2075.46, {5005.34, 2211.39, 2079.09}},
};
constexpr double kAccelerations[3] = {50, 500, 2000};

// Generates each picture's program once and estimates it seven times: once for the feeds row, then
// twice for each acceleration, with one limit for the machine and with limits per axis.
void TableAgainstGrbl(const std::string& folder) {
  std::printf("\n%-15s %9s %11s %11s %11s %8s\n", "picture", "mm/s^2", "GRBL s", "estimate s", "difference",
              "time");
  for (const Reference& ref : kReferences) {
    litho::PictureRaster picture;
    const std::string path = folder + "/" + ref.picture;
    // A picture that exists but does not load gets the same "not found" row, and the table goes on
    // with the next one.
    if (!std::filesystem::exists(path) || !litho::LoadPicture(path, picture)) {
      std::printf("%-15s (not found)\n", ref.picture);
      continue;
    }
    const std::string output = TempName("machining-time-reference");
    litho::JobSettings job;
    job.gcodeFileName = output;
    job.toolDiameter = "3.0";  // as the command line's default
    // Must match the depth of cut the GRBL figures were taken with; another depth makes a
    // different program, and the differences would mean nothing.
    job.depthOfCut = "1.25";
    QuietFront front;
    litho::GenerateToolpath(job, picture, front);
    litho::MachineLimits machine;
    const litho::MachiningTime feeds = litho::EstimateMachiningTimeOfFile(output, machine);
    // The difference is signed, positive when the estimate is longer: 6600 s against 6502.78 s
    // prints +1.495%.
    std::printf("%-15s %9s %11.2f %11.2f %+10.3f%%\n", ref.picture, "feeds", ref.atFeeds,
                feeds.secondsAtProgrammedFeeds, 100 * (feeds.secondsAtProgrammedFeeds / ref.atFeeds - 1));
    for (int i = 0; i < 3; ++i) {
      // Only the acceleration changes from round to round; the other limits stay at their
      // defaults.
      machine.acceleration = kAccelerations[i];
      const auto start = Clock::now();
      const litho::MachiningTime t = litho::EstimateMachiningTimeOfFile(output, machine);
      const double took = SecondsSince(start);
      std::printf("%-15s %9.0f %11.2f %11.2f %+10.3f%% %6.3f s\n", "", kAccelerations[i], ref.grbl[i], t.seconds,
                  100 * (t.seconds / ref.grbl[i] - 1), took);
      // The same machine as a GRBL $$ listing gives it, each axis's own limits.
      const double a = kAccelerations[i];
      // Made afresh in each round, so no limit set for the previous acceleration carries over.
      litho::MachineLimits perAxis;
      litho::ApplyGrblSettings({{2000, 2000, 2000}, {a, a, a}, 0.01}, perAxis);
      const auto perAxisStart = Clock::now();
      const litho::MachiningTime p = litho::EstimateMachiningTimeOfFile(output, perAxis);
      const double perAxisTook = SecondsSince(perAxisStart);
      std::printf("%-15s %9s %11.2f %11.2f %+10.3f%% %6.3f s\n", "", "  $$", ref.grbl[i], p.seconds,
                  100 * (p.seconds / ref.grbl[i] - 1), perAxisTook);
    }
    // Removed only after the last estimate, as every row above reads it again; the next picture
    // reuses the name.
    std::filesystem::remove(output);
  }
}

}  // namespace

// Width and height count only as a pair: a single argument such as "1000" still runs 3000 x 2000.
// The folder can therefore only be given after both.
int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 3000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string folder = argc > 3 ? argv[3] : "/work/shared/reference/machining-time";
  SpeedOnALargeProgram(width, height);
  TableAgainstGrbl(folder);
  return 0;
}
