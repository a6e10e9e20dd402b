// The simulated piece: the material every move leaves, its backlit and
// relief pictures, and a computation that can be cancelled.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/large_array.h"
#include "picture/picture_raster.h"
#include "run_test_support.h"
#include "toolpath/generation_run.h"
#include "machine/machining_time.h"
#include "cutter/erosion.h"
#include "preview/preview.h"
#include "simulation/simulation.h"

using namespace litho;

namespace {

// A picture of one colour.
PictureRaster Ground(int width, int height, uint32_t ground) {
  PictureRaster p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, ground);
  return p;
}

// 0.1 mm per pixel, a 1 mm cutter, one pass.
JobSettings SmallJob(int pictureWidth) {
  JobSettings job;
  job.toolDiameter = "1";
  job.dimension = std::to_string(pictureWidth * 0.1 + 1.0);
  job.depthAtMaxBrightness = "1.5";
  job.depthOfCut = "1.5";
  job.workZ = "0";
  return job;
}

const GreyPicture& Backlit(const PreviewResult& r) { return r.backlit; }

uint8_t At(const GreyPicture& g, int x, int y) { return g.pixels[static_cast<size_t>(y) * g.width + x]; }

// How many pixels of a row are at least `level`.
int CountAtLeast(const GreyPicture& g, int y, int level) {
  int n = 0;
  for (int x = 0; x < g.width; ++x) n += At(g, x, y) >= level;
  return n;
}

TEST(PreviewGrid, CoversTheOverallAreaInSamplesOfTheStepOrAnEighthOfTheCutter) {
  ToolpathParameters p;
  p.width = 40;
  p.height = 20;
  p.stepPerPixel = 0.1;
  p.numbers.toolDiameter = 1;
  p.numbers.bottomLeftX = 3;
  p.numbers.bottomLeftY = -2;
  SimulationGrid g = PreviewGrid(p);
  EXPECT_DOUBLE_EQ(g.side, 0.1);
  EXPECT_EQ(g.columns, 50);  // 40 x 0.1 + 1 mm
  EXPECT_EQ(g.rows, 30);
  EXPECT_DOUBLE_EQ(g.left, 3);
  EXPECT_DOUBLE_EQ(g.top, -2 + 3.0);

  p.numbers.toolDiameter = 0.4;  // an eighth of it, 0.05, is finer than the step
  g = PreviewGrid(p);
  EXPECT_DOUBLE_EQ(g.side, 0.05);
  EXPECT_EQ(g.columns, 88);

  p.width = 8000;  // 801 mm at 0.1 mm would pass 4096 samples
  p.numbers.toolDiameter = 1;
  g = PreviewGrid(p);
  EXPECT_EQ(g.columns, kMaxSimulationSamples);
  EXPECT_DOUBLE_EQ(g.side, 801.0 / kMaxSimulationSamples);

  // A negative step runs left of and below the corner: the same area,
  // mirrored.
  p.width = 40;
  p.stepPerPixel = -0.1;
  g = PreviewGrid(p);
  EXPECT_DOUBLE_EQ(g.side, 0.1);
  EXPECT_EQ(g.columns, 50);
  EXPECT_EQ(g.rows, 30);
  EXPECT_DOUBLE_EQ(g.left, 3 - 4.0);
  EXPECT_DOUBLE_EQ(g.top, -2 + 1.0);

  // Steps far finer than the cutter: no finer than a kMaxCutterSamples-th
  // of it (a 3 mm cutter over a piece of 3.000001 mm, 4000 pixels).
  p.width = 4000;
  p.height = 3000;
  p.numbers.toolDiameter = 3;
  p.stepPerPixel = 0.000001 / 4000;
  g = PreviewGrid(p);
  EXPECT_DOUBLE_EQ(g.side, 3.0 / kMaxCutterSamples);
  EXPECT_EQ(g.columns, kMaxCutterSamples + 1);
}

// What the simulation says it takes is what it takes, however wide the
// cutter in samples: its large arrays (tips, depths, the erosion's tables
// on each thread) counted as they are handed out. Before, the erosion's
// tables were counted at five levels of minima whatever the cutter, and a
// cutter of 300 samples takes nine.
TEST(MaterialSimulation, MemoryNeededCoversWhatItTakes) {
  struct Case {
    CutterKind kind;
    double radius;  // mm, in samples of 0.01 mm
  } cases[] = {{CutterKind::Flat, 1.5}, {CutterKind::Ball, 1.5}, {CutterKind::Vee, 1.5}, {CutterKind::Flat, 0.3}};
  for (const Case& c : cases) {
    SimulationGrid grid;
    grid.side = 0.01;
    grid.columns = 800;
    grid.rows = 600;
    CutterProfile cutter;
    cutter.kind = c.kind;
    cutter.radius = c.radius;
    ReleaseKeptArrays();
    const size_t before = LargeArrayBytesInUse();
    ResetLargeArrayPeak();
    {
      MaterialSimulation simulation(grid, cutter, 0);
      const double from[3] = {1, -1, -0.5}, to[3] = {7, -5, -0.5};
      simulation.Move(from, to);
      const LargeVector<float> depths = simulation.Depths(2);
      EXPECT_LT(depths[size_t(300) * 800 + 400], -0.4f);
    }
    const uint64_t taken = LargeArrayPeakBytes() - before;
    const uint64_t said = MaterialSimulation::MemoryNeeded(grid, cutter);
    EXPECT_GE(said, taken) << "cutter " << int(c.kind) << ", radius " << c.radius;
  }
  ReleaseKeptArrays();
}

// The erosion's own estimate, against its large arrays, for a grid read in
// place and one it must widen, on one and two threads, flat and rising.
TEST(Erosion, MemoryEstimateCoversWhatItTakes) {
  const int columns = 700, rows = 500;
  for (const bool widened : {false, true}) {
    for (const int threads : {1, 2}) {
      for (const CutterKind kind : {CutterKind::Flat, CutterKind::Ball}) {
        CutterProfile cutter;
        cutter.kind = kind;
        cutter.radius = 2.0;  // 200 samples of 0.01
        const int pad = widened ? 20 : 201;
        const int pc = columns + 2 * pad, pr = rows + 2 * pad;
        std::vector<float> tips(size_t(pc) * pr, 0.0f);
        tips[size_t(pr / 2) * pc + pc / 2] = -1.0f;
        std::vector<float> out(size_t(columns) * rows);
        ReleaseKeptArrays();
        const size_t before = LargeArrayBytesInUse();
        ResetLargeArrayPeak();
        ErodeByProfile(tips.data(), pc, pr, pad, columns, rows, cutter, 0.01, threads, nullptr, nullptr, out.data());
        const uint64_t taken = LargeArrayPeakBytes() - before;
        const uint64_t said = ErodeByProfileMemory(pc, pr, pad, columns, rows, cutter, 0.01, threads);
        EXPECT_GT(taken, 0u);
        EXPECT_GE(said, taken) << "widened " << widened << ", threads " << threads << ", kind " << int(kind);
        // Not far above either, but for the small arrays, which come from
        // the heap. (Two threads may not hold their tables at once: one
        // can end before the other starts.)
        if (threads == 1) {
          EXPECT_LE(said, taken + (uint64_t(2) << 20)) << "widened " << widened << ", kind " << int(kind);
        }
      }
    }
  }
  ReleaseKeptArrays();
}

// A plunge leaves a hole of the cutter's shape: flat everywhere within the
// radius, a ball's sphere, a V's cone.
TEST(MaterialSimulation, APlungeLeavesTheCuttersShape) {
  SimulationGrid grid;
  grid.left = 0;
  grid.top = 2.1;
  grid.side = 0.1;
  grid.columns = 21;
  grid.rows = 21;
  const double centre[3] = {1.05, 1.05, 1};  // the middle of sample (10, 10)
  const double bottom[3] = {1.05, 1.05, -1};
  for (CutterKind kind : {CutterKind::Flat, CutterKind::Ball, CutterKind::Vee}) {
    CutterProfile cutter{kind, 0.5, 90};
    MaterialSimulation sim(grid, cutter, 0);
    sim.Move(centre, bottom);
    const LargeVector<double> s = sim.Surface(1);
    for (int r = 0; r < grid.rows; ++r) {
      for (int c = 0; c < grid.columns; ++c) {
        const double d = 0.1 * std::hypot(c - 10, r - 10);
        const double expected = d <= 0.5 ? std::min(0.0, -1 + cutter.Height(d)) : 0.0;
        // Depths are held in single precision: a ball's or a V's heights
        // within a rounding of a float (a tenth of a micrometre here), the
        // flat cutter's -1 and 0 exactly.
        EXPECT_NEAR(s[static_cast<size_t>(r) * grid.columns + c], expected, kind == CutterKind::Flat ? 1e-12 : 1e-7)
            << CutterKindWord(kind) << " at " << c << ", " << r;
      }
    }
  }
}

// A small program of plunges, rows, ramps, a diagonal and rapids (some
// beside the grid) read from its text: the fast surface equals the plain
// one, sample by sample (a flat cutter's in single precision).
TEST(MaterialSimulation, TheFastSurfaceEqualsThePlainOne) {
  const std::string program =
      "(a comment G1 X0 Z-9)\r\nG0 Z5\r\nG0 X-0.3 Y1.9\r\nG1 Z-0.4\r\nG1 X2.4\r\nG1 Y1.5 Z-0.7\r\n"
      "G1 X0.2 Z-0.2\r\nX1.1 Y0.1 Z-0.9\r\nG0 Z1\r\nG0 X1.7 Y0.6\r\nG1 Z-1.2\r\nG1 X1.75 Y0.65 Z-0.3\r\n"
      "G0 X3 Y-0.5\r\nG1 Z-2\r\nG1 X-1 Y3\r\nM30\r\n";
  SimulationGrid grid;
  grid.left = 0;
  grid.top = 2;
  grid.side = 0.1;
  grid.columns = 22;
  grid.rows = 18;
  for (CutterKind kind : {CutterKind::Flat, CutterKind::Ball, CutterKind::Vee}) {
    for (double radius : {0.0, 0.35, 0.8}) {
      MaterialSimulation sim(grid, CutterProfile{kind, radius, 60}, 0);
      ProgramMoveReader reader(sim);
      // In uneven pieces, as blocks of a program arrive.
      for (size_t i = 0; i < program.size(); i += 7) reader.AddText(std::string_view(program).substr(i, 7));
      reader.Finish();
      const LargeVector<double> fast = sim.Surface(2), plain = sim.SurfaceByBruteForce();
      ASSERT_EQ(fast.size(), plain.size());
      int cut = 0;
      for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_NEAR(fast[i], plain[i], 1e-6) << CutterKindWord(kind) << " " << radius << " at " << i;
        cut += plain[i] < 0;
      }
      EXPECT_GT(cut, 20) << "the program cuts";
    }
  }
}

TEST(MaterialSimulation, MovesAboveTheStockAndTheFirstMovesLeaveItWhole) {
  SimulationGrid grid;
  grid.top = 1;
  grid.side = 0.1;
  grid.columns = grid.rows = 10;
  // Where the tool starts is not known: the first moves of each axis only
  // set its position. Moves at or above the top leave it.
  for (const char* program : {"G1 X0.5 Z-1\r\nG1 Y0.5 Z-2\r\n", "G0 X0.1 Y0.1 Z0\r\nG1 X0.9 Y0.9 Z3\r\nZ0.01"}) {
    MaterialSimulation sim(grid, CutterProfile{CutterKind::Flat, 0.2, 90}, 0);
    ProgramMoveReader reader(sim);
    reader.AddText(program);
    reader.Finish();
    for (double z : sim.Surface(1)) EXPECT_EQ(z, 0.0) << program;
  }
}

// A bright line one pixel wide on a grey ground: a flat cutter cuts a slot
// as wide as itself, so the light comes through a band of the cutter's
// width at the line's full brightness.
TEST(Preview, AOnePixelLineShowsABandAsWideAsAFlatCutter) {
  PictureRaster picture = Ground(41, 21, MakeColour(100, 100, 100));
  for (int y = 0; y < 21; ++y) picture.pixels[static_cast<size_t>(y) * 41 + 20] = MakeColour(255, 255, 255);
  const JobSettings job = SmallJob(41);
  const PreviewResult r = ComputePreview(job, picture, MachineLimits{});
  const GreyPicture& g = Backlit(r);
  ASSERT_EQ(g.width, 51);
  const int y = g.height / 2;
  // The slot's bottom lets through all the light the piece passes anywhere.
  EXPECT_EQ(*std::max_element(g.pixels.begin(), g.pixels.end()), 255);
  // 1 mm in samples of 0.1 mm: 10, or 11 where the slot's edges fall on
  // samples.
  const int band = CountAtLeast(g, y, 255);
  EXPECT_GE(band, 10);
  EXPECT_LE(band, 11);
  const int ground = At(g, 5, y);
  EXPECT_LT(ground, 200);
  // Straight walls, but for the ramps of a sample's width into and out of
  // the slot that the program's moves make.
  EXPECT_LE(CountAtLeast(g, y, ground + 1), band + 2);
}

// With a ball the program keeps the cutter out of the grey beside the
// line, so a line narrower than the cutter hardly shows; a bright stripe of
// 1.5 mm is cut with rounded walls, so its light is narrower at its base
// (full brightness) than under a flat cutter, whose slot fits the stripe.
TEST(Preview, UnderABallTheBandIsNarrowerAtItsBase) {
  auto picture = [](int lineWidth) {
    PictureRaster p = Ground(61, 21, MakeColour(100, 100, 100));
    for (int y = 0; y < 21; ++y) {
      for (int x = 30 - lineWidth / 2; x <= 30 + lineWidth / 2; ++x) p.pixels[static_cast<size_t>(y) * 61 + x] = ~0u >> 8;
    }
    return p;
  };
  JobSettings job = SmallJob(61);
  job.toolpath.cutter = CutterKind::Ball;
  const GreyPicture line = ComputePreview(job, picture(1), MachineLimits{}).backlit;
  const int y = line.height / 2;
  const int ground = At(line, 5, y);
  EXPECT_LE(*std::max_element(line.pixels.begin(), line.pixels.end()), ground + 3);

  const GreyPicture ball = ComputePreview(job, picture(15), MachineLimits{}).backlit;
  job.toolpath.cutter = CutterKind::Flat;
  const GreyPicture flat = ComputePreview(job, picture(15), MachineLimits{}).backlit;
  // A flat-bottomed slot of the stripe's width (but for the ramps of a
  // sample into and out of it).
  const int flatBase = CountAtLeast(flat, y, 255), flatBand = CountAtLeast(flat, y, At(flat, 5, y) + 1);
  EXPECT_GE(flatBase, 14);
  EXPECT_LE(flatBand, flatBase + 2);
  // A round-bottomed one (its ground a shade darker: the ball's scallops
  // between the rows).
  const int peak = *std::max_element(ball.pixels.begin() + y * ball.width, ball.pixels.begin() + (y + 1) * ball.width);
  EXPECT_GE(peak, 250);
  const int ballBase = CountAtLeast(ball, y, peak - 2), ballBand = CountAtLeast(ball, y, At(ball, 5, y) + 1);
  EXPECT_LE(ballBase, flatBase - 4);
  EXPECT_GE(ballBand, ballBase + 6);
}

// D = 1.5 mm, T1 = 0.5: a grey of 170 (brightness 510 of 765) is cut
// 1 mm deep, so L = 0.5^(1.5 - 1) = 0.7071, 0.8581 in sRGB, grey 219; the
// black area stays whole, L = 0.5^1.5 = 0.3536, 0.6291 in sRGB, grey 160.
TEST(Preview, UniformAreasHaveTheGreyOfTheirThickness) {
  PictureRaster picture = Ground(60, 40, MakeColour(170, 170, 170));
  picture.pixels[0] = MakeColour(255, 255, 255);
  for (int y = 20; y < 40; ++y) {
    for (int x = 30; x < 60; ++x) picture.pixels[static_cast<size_t>(y) * 60 + x] = 0;
  }
  for (bool inches : {false, true}) {
    JobSettings job = SmallJob(60);
    if (inches) {
      job.inches = true;
      job.toolDiameter = "0.04";
      job.dimension = "0.28";  // 60 x 0.004 + 0.04
      job.depthAtMaxBrightness = job.depthOfCut = std::to_string(1.5 / 25.4);
    }
    const GreyPicture& g = ComputePreview(job, picture, MachineLimits{}).backlit;
    EXPECT_EQ(At(g, g.width / 4, g.height / 4), 219) << "inches " << inches;
    EXPECT_EQ(At(g, g.width * 3 / 4, g.height * 3 / 4), 160) << "inches " << inches;
  }
  // The stock's thickness moves the light of every place alike: relative
  // to the thinnest, nothing changes.
  JobSettings thick = SmallJob(60);
  thick.toolpath.stockThickness = "5";
  const GreyPicture& g = ComputePreview(thick, picture, MachineLimits{}).backlit;
  EXPECT_EQ(At(g, g.width / 4, g.height / 4), 219);
  EXPECT_EQ(At(g, g.width * 3 / 4, g.height * 3 / 4), 160);
}

// The greys of a whole picture are found among the thicknesses where the
// grey changes: every byte must be the formula's, also right at and next
// to those thicknesses and for a stock that passes nearly all or hardly any
// light.
TEST(Preview, TabledGreysAreTheFormulasOwn) {
  for (double transmittance : {0.5, 0.02, 0.999999}) {
    PreviewLight light;
    light.stockMm = 3.3;
    light.depthMm = 2.5;
    light.transmittance = transmittance;
    const BacklitGreys greys(light);
    std::vector<double> thicknesses = {0, 0.8, 3.3, -1, 1e6, -1e6};
    for (int i = 0; i <= 20000; ++i) thicknesses.push_back(0.8 + 2.5 * i / 20000.0);
    // Where the formula itself steps: found by bisection, then a few
    // neighbouring doubles each way.
    for (int k = 1; k <= 255; ++k) {
      double lo = -1e3, hi = 1e3;  // grey >= k at lo, below k at hi, when k is reached at all
      if (BacklitGrey(light, lo) < k || BacklitGrey(light, hi) >= k) continue;
      for (int step = 0; step < 200; ++step) {
        const double mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi) break;
        (BacklitGrey(light, mid) >= k ? lo : hi) = mid;
      }
      double t = lo;
      for (int n = 0; n < 4; ++n) t = std::nextafter(t, -INFINITY);
      for (int n = 0; n < 9; ++n, t = std::nextafter(t, INFINITY)) thicknesses.push_back(t);
    }
    for (double t : thicknesses) {
      ASSERT_EQ(greys.Grey(t), BacklitGrey(light, t)) << "transmittance " << transmittance << ", thickness " << t;
    }
  }
}

// A dimension smaller than the cutter makes the step negative: the run
// refuses it, and so does the preview, with the run's words.
TEST(Preview, ANegativeStepIsRefusedAsTheRunRefusesIt) {
  JobSettings job = SmallJob(60);
  job.dimension = "-5";  // (-5 - 1) / 60: -0.1 mm per pixel
  try {
    ComputePreview(job, Ground(60, 40, MakeColour(170, 170, 170)), MachineLimits{});
    ADD_FAILURE() << "not refused";
  } catch (const RunRefusal& e) {
    EXPECT_STREQ(e.what(), kStepNotPositive);
  }
}

// Out of memory, the preview says so as a run does, rather than failing
// with the library's words or taking the program down. In a child process
// whose address space is held to a little more than it has.
TEST(Preview, RunningOutOfMemoryIsReportedAsARunReportsIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  const PictureRaster picture = Ground(4000, 3000, MakeColour(170, 170, 170));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(5);
    std::fclose(statm);
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(40) << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(6);
    try {
      ComputePreview(JobSettings{}, picture, MachineLimits{});  // 100 mm, 3 mm cutter: 4096 x 3103 samples
    } catch (const RunError& e) {
      ::_exit(std::strcmp(e.what(), kNotEnoughMemory) == 0 ? 0 : 2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: another RunError, 3: another exception, 4: no failure";
}

TEST(Preview, ReliefIsLitFromTheUpperLeft) {
  // A slot along Y: its west wall faces east, away from the light, and its
  // east wall faces the light.
  PictureRaster picture = Ground(41, 21, MakeColour(0, 0, 0));
  for (int y = 0; y < 21; ++y) picture.pixels[static_cast<size_t>(y) * 41 + 20] = MakeColour(255, 255, 255);
  const PreviewResult r = ComputePreview(SmallJob(41), picture, MachineLimits{});
  const GreyPicture& g = r.relief;
  const int y = g.height / 2;
  const int flat = At(g, 10, y);
  auto darkest = [&](int from, int to) {
    int d = 255;
    for (int x = from; x <= to; ++x) d = std::min<int>(d, At(g, x, y));
    return d;
  };
  // The slot lies from 2.0 to 3.0 mm: columns 20 to 29.
  EXPECT_LT(darkest(15, 24), darkest(25, 34));
  EXPECT_LT(darkest(25, 34), flat);
  EXPECT_EQ(At(g, 24, y), flat) << "the slot's bottom is flat";
}

TEST(Preview, TimeAndPassesComeFromTheProgram) {
  PictureRaster picture = Ground(10, 6, MakeColour(200, 200, 200));
  JobSettings job = SmallJob(10);
  job.depthOfCut = "0.5";
  const PreviewResult r = ComputePreview(job, picture, MachineLimits{});
  EXPECT_EQ(r.time.passes, 3);
  EXPECT_GT(r.time.lines, 22u);
  EXPECT_GT(r.time.seconds, r.time.secondsAtProgrammedFeeds);
}

// The preview reads the program as it is built, a block at a time, lines
// cut at the blocks' ends; its estimate must be that of the very file a
// run writes. Three passes over a varied picture: several blocks.
TEST(Preview, TimeIsTheEstimateOfTheFileARunWrites) {
  const PictureRaster picture = litho::testing::FewLevelsPicture(1000, 600, 7);
  JobSettings job = SmallJob(1000);
  job.depthOfCut = "0.5";
  litho::testing::TempFolder folder;
  job.gcodeFileName = folder.File("piece.nc");
  litho::testing::RecordingFront front;
  ASSERT_GT(GenerateToolpath(job, picture, front), 0);
  ASSERT_GT(std::filesystem::file_size(job.gcodeFileName), 3 * ProgramBuffer::kBlockBytes);
  const MachiningTime fromFile = EstimateMachiningTimeOfFile(job.gcodeFileName);
  const MachiningTime fromPreview = ComputePreview(job, picture, MachineLimits{}).time;
  EXPECT_EQ(fromPreview.lines, fromFile.lines);
  EXPECT_EQ(fromPreview.passes, 3);
  EXPECT_EQ(fromPreview.passes, fromFile.passes);
  EXPECT_EQ(fromPreview.moves, fromFile.moves);
  EXPECT_EQ(fromPreview.seconds, fromFile.seconds);
  EXPECT_EQ(fromPreview.cuttingMm, fromFile.cuttingMm);
}

TEST(Preview, RefusesAsTheRunDoes) {
  const PictureRaster black = Ground(4, 4, 0);
  try {
    ComputePreview(SmallJob(4), black, MachineLimits{});
    FAIL() << "an all-black picture";
  } catch (const RunRefusal& e) {
    EXPECT_STREQ(e.what(), kPictureAllBlack);
  }
  JobSettings job = SmallJob(4);
  job.toolpath.transmittance = "1.5";
  EXPECT_THROW(ComputePreview(job, Ground(4, 4, MakeColour(9, 9, 9)), MachineLimits{}), ToolpathOptionRefusal);
  job = SmallJob(4);
  job.depthOfCut = "0";
  EXPECT_THROW(ComputePreview(job, Ground(4, 4, MakeColour(9, 9, 9)), MachineLimits{}), RunRefusal);
}

TEST(Preview, CancelStopsTheComputation) {
  const PictureRaster picture = Ground(300, 200, MakeColour(120, 140, 160));
  const JobSettings job = SmallJob(300);
  std::atomic<bool> cancelled{true};
  EXPECT_THROW(ComputePreview(job, picture, MachineLimits{}, &cancelled), PreviewCancelled);

  // Cancelled while the program is built, and while the surface is made.
  for (double at : {0.1, 0.6}) {
    cancelled = false;
    double last = 0;
    auto progress = [&](double f) {
      EXPECT_GE(f, last);
      last = f;
      if (f >= at) cancelled = true;
    };
    EXPECT_THROW(ComputePreview(job, picture, MachineLimits{}, &cancelled, progress), PreviewCancelled) << at;
    EXPECT_LT(last, 1.0);
  }
  cancelled = false;
  double last = 0;
  ComputePreview(job, picture, MachineLimits{}, &cancelled, [&](double f) { last = f; });
  EXPECT_EQ(last, 1.0);
}

}  // namespace

namespace {

// A preview whose `cancelled` is set by its own progress once the fraction
// reaches `at`: whether it ended cancelled, and the progress it reported
// after the flag was set.
struct CancelledRun {
  bool cancelled = false;
  int reportsAfter = 0;
};

template <typename Compute>
CancelledRun CancelAt(double at, const Compute& compute) {
  std::atomic<bool> flag{false};
  CancelledRun run;
  try {
    compute(&flag, [&](double f) {
      if (flag.load()) ++run.reportsAfter;
      if (f >= at) flag.store(true);
    });
  } catch (const PreviewCancelled&) {
    run.cancelled = true;
  }
  return run;
}

}  // namespace

// Once cancelled, a preview stops at its next check: in the program's
// blocks, in the erosion's bands, in the pictures' rows, and the time alone
// as well. Counted in reports of progress, not in time: nothing is reported
// after the flag, so no band, block or picture was worked through after it.
TEST(Preview, ACancelledPreviewStopsAtItsNextCheck) {
  const PictureRaster picture = litho::testing::FewLevelsPicture(800, 600, 3);
  JobSettings job = SmallJob(800);
  job.depthOfCut = "0.5";  // three passes: several blocks
  for (const double at : {0.0, 0.2, 0.45, 0.6, 0.9, 0.95}) {
    const CancelledRun run = CancelAt(at, [&](const std::atomic<bool>* flag, const std::function<void(double)>& p) {
      ComputePreview(job, picture, MachineLimits{}, flag, p);
    });
    EXPECT_TRUE(run.cancelled) << "at " << at;
    EXPECT_EQ(run.reportsAfter, 0) << "at " << at;
  }
  for (const double at : {0.0, 0.5}) {
    const CancelledRun run = CancelAt(at, [&](const std::atomic<bool>* flag, const std::function<void(double)>& p) {
      ComputePreviewTime(job, picture, MachineLimits{}, flag, p);
    });
    EXPECT_TRUE(run.cancelled) << "time alone, at " << at;
    EXPECT_EQ(run.reportsAfter, 0) << "time alone, at " << at;
  }
  // Under a ball, whose passes are compensated before their rows are
  // written.
  job.toolpath.cutter = CutterKind::Ball;
  const CancelledRun run = CancelAt(0.3, [&](const std::atomic<bool>* flag, const std::function<void(double)>& p) {
    ComputePreview(job, picture, MachineLimits{}, flag, p);
  });
  EXPECT_TRUE(run.cancelled);
  EXPECT_EQ(run.reportsAfter, 0);
}

// When only the machine changed, the time alone is the time a whole preview
// finds, to the last field; with the cutter-true options too.
TEST(Preview, TheTimeAloneIsThePreviewsTime) {
  const PictureRaster picture = litho::testing::FewLevelsPicture(300, 200, 5);
  JobSettings job = SmallJob(300);
  job.depthOfCut = "0.5";
  MachineLimits slow;
  slow.rapidRate = 800;
  slow.acceleration = 50;
  for (const CutterChoice cutter : {CutterChoice{}, CutterChoice{CutterKind::Ball}}) {
    job.toolpath.cutter = cutter;
    for (const MachineLimits& machine : {MachineLimits{}, slow}) {
      const MachiningTime whole = ComputePreview(job, picture, machine).time;
      const MachiningTime alone = ComputePreviewTime(job, picture, machine);
      EXPECT_EQ(alone.seconds, whole.seconds);
      EXPECT_EQ(alone.secondsAtProgrammedFeeds, whole.secondsAtProgrammedFeeds);
      EXPECT_EQ(alone.lines, whole.lines);
      EXPECT_EQ(alone.moves, whole.moves);
      EXPECT_EQ(alone.passes, whole.passes);
      EXPECT_EQ(alone.cuttingMm, whole.cuttingMm);
    }
  }
  EXPECT_NE(ComputePreviewTime(job, picture, slow).seconds, ComputePreviewTime(job, picture, MachineLimits{}).seconds);
}

namespace {

// A line of /proc/self/status in kB.
uint64_t StatusKb(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, n) == 0) kb = std::strtoull(line + n, nullptr, 10);
  }
  std::fclose(f);
  return kb;
}

}  // namespace

// What the preview says it needs (the check it makes before taking its
// large arrays) covers what it takes: the picture its caller holds, and
// the most the resident memory grows while it works, in a child process
// whose peak is reset first. A few megabytes are allowed for the
// program's code and the threads' stacks as they are first touched.
TEST(Preview, MemoryNeededCoversItsPeakAndThePicture) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory and adds its own";
#endif
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const PictureRaster picture = litho::testing::FewLevelsPicture(3000, 2000, 11);
    struct Case {
      const char* dimension;
      CutterChoice cutter;
    } cases[] = {{"100", std::nullopt}, {"3.000001", std::nullopt}, {"60", CutterKind::Ball}};
    int failures = 0;
    for (const Case& c : cases) {
      JobSettings job;
      job.dimension = c.dimension;
      job.toolpath.cutter = c.cutter;
      const uint64_t need = PreviewMemoryNeeded(job, picture);
      ReleaseKeptArrays();
      const uint64_t before = StatusKb("VmRSS:") << 10;
      std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
      if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) ::_exit(5);
      ComputePreview(job, picture, MachineLimits{});
      const uint64_t peak = StatusKb("VmHWM:") << 10;
      const uint64_t grew = peak > before ? peak - before : 0;
      const uint64_t held = uint64_t(picture.pixels.capacity()) * sizeof(uint32_t);
      std::fprintf(stderr, "dimension %s: needs %llu MB, the picture %llu MB and %llu MB more at most\n", c.dimension,
                   static_cast<unsigned long long>(need >> 20), static_cast<unsigned long long>(held >> 20),
                   static_cast<unsigned long long>(grew >> 20));
      if (need < held + grew - std::min(grew, uint64_t(8) << 20)) ++failures;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cases whose peak passed what was said";
}
