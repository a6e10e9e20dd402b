// Roughing with a second cutter: the roughing program simulated with its
// flat end mill never cuts below the surface plus the stock to leave and
// takes the material down to within one depth of cut of what that cutter
// can reach; its refusals; its header and the finishing program's; both
// programs' files written together or not at all; both in the time and the
// preview.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "job/roughing_file.h"
#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "toolpath/generation_run.h"
#include "machine/machining_time.h"
#include "preview/preview.h"
#include "toolpath/program_plan.h"
#include "toolpath/roughing.h"
#include "simulation/simulation.h"
#include "toolpath/surface_raster.h"

using namespace litho;
using namespace litho::testing;

namespace {

// A relief with hills, a slot narrower than the roughing cutters, a wide
// basin at the full depth along the bottom edge, steep walls and a black
// strip the cutters must leave alone.
PictureRaster Relief(int width, int height) {
  PictureRaster picture;
  picture.width = width;
  picture.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int grey = std::clamp(int(130 + 120 * std::sin(0.31 * x) * std::cos(0.23 * y)), 1, 255);
      if (x > width / 2 && x < width / 2 + 3 && y > 4) grey = 255;  // a narrow deep slot
      if (x >= width / 4 && x < width * 3 / 4 && y >= height / 2) grey = 255;  // the basin
      if (y < 2 && x < width / 3) grey = 0;                       // black: the top of the work
      picture.pixels.push_back(MakeColour(uint8_t(grey), uint8_t(grey), uint8_t(grey)));
    }
  }
  return picture;
}

using RoughingRun = RunTest;

struct RoughCase {
  const char* name;
  const char* tool;        // the finishing cutter's diameter (ball)
  const char* diameter;
  const char* stepover;    // empty: the default
  const char* depthOfCut;  // empty: the job's depth of cut
  const char* stock;       // empty: the default
  bool inches;
  double expectStock;
  double expectDepthOfCut;
};

// The roughing program, simulated with its flat cutter on samples that lie
// on the positions (a step of 0.5 mm: every position is a word exactly),
// stays at or above the intended surface plus the stock everywhere, and at
// or below what the cutter at its rows' positions can reach, plus one depth
// of cut: the cutter's lowest Z at each position, by brute force, lowest
// over the positions that reach a sample.
TEST_F(RoughingRun, LeavesTheStockAndTakesTheRestDownToOneDepthOfCut) {
  const RoughCase cases[] = {
      {"defaults", "1", "6", "", "", "", false, 0.3, 1},
      {"narrow rows, fine levels", "1", "3", "0.5", "0.4", "0.25", false, 0.25, 0.4},
      {"no stock, one level", "2", "4", "4", "9", "0", false, 0, 9},
      {"inches", "0.04", "0.25", "", "0.03", "", true, 0.012, 0.03},
      {"smaller than the finishing cutter", "5", "2", "", "", "0.1", false, 0.1, 1},
  };
  const int w = 60, h = 40;
  const PictureRaster picture = Relief(w, h);
  for (const RoughCase& c : cases) {
    SCOPED_TRACE(c.name);
    job = JobSettings();
    job.pictureFileName = folder.File("picture.bmp");
    job.gcodeFileName = folder.File("out.nc");
    job.inches = c.inches;
    job.toolDiameter = c.tool;
    // A step of 0.5 mm (0.01 in).
    const double step = c.inches ? 0.01 : 0.5;
    job.dimension = std::to_string(w * step + std::stod(c.tool));
    job.depthAtMaxBrightness = c.inches ? "0.1" : "2.5";
    job.depthOfCut = c.inches ? "0.04" : "1";
    job.toolpath.cutter = CutterKind::Ball;
    job.toolpath.roughDiameter = c.diameter;
    job.toolpath.roughStepover = c.stepover;
    job.toolpath.roughDepthOfCut = c.depthOfCut;
    job.toolpath.stockToLeave = c.stock;
    const std::string roughingName = RoughingFileName(job.gcodeFileName);
    std::remove(job.gcodeFileName.c_str());
    std::remove(roughingName.c_str());
    ASSERT_GT(Run(picture), 0);
    const std::vector<std::string> lines = ProgramLines(ReadFile(roughingName));
    ASSERT_FALSE(lines.empty());

    BrightnessRaster brightness;
    const ProgramPlan plan = PlanProgram(job, brightness, SurveyBrightness(picture, brightness));
    const ToolpathParameters& p = plan.params;
    const ToolpathOptionValues& o = plan.cutterTrue->options;
    ASSERT_DOUBLE_EQ(p.stepPerPixel, step);
    EXPECT_DOUBLE_EQ(o.stockToLeave, c.expectStock);
    EXPECT_DOUBLE_EQ(o.roughDepthOfCut, c.expectDepthOfCut);
    const double radius = o.roughDiameter / 2, workZ = p.numbers.workZ;
    const LargeVector<double> intended = PassIntended(brightness, p, o, 0);

    // The plan's rows: no further apart than the stepover, the cutter
    // inside the area the finishing cutter cuts.
    const RoughingPlan layout = PlanRoughing(brightness, p, o);
    ASSERT_FALSE(layout.rows.empty());
    for (size_t r = 1; r < layout.rows.size(); ++r) {
      EXPECT_LE((layout.rows[r] - layout.rows[r - 1]) * step, o.roughStepover + 1e-12);
    }
    const double inset = std::max(0.0, radius - std::stod(c.tool) / 2);
    EXPECT_GE(layout.firstColumn * step, inset - 1e-12);
    EXPECT_GE(layout.rows.front() * step, inset - 1e-12);
    EXPECT_EQ(layout.lastColumn, w - 1 - layout.firstColumn);
    EXPECT_EQ(layout.rows.back(), h - 1 - layout.rows.front());

    // The cutter's lowest Z at each position of the rows, by brute force,
    // is the plan's.
    std::vector<double> drop(layout.rows.size() * w);
    for (size_t r = 0; r < layout.rows.size(); ++r) {
      for (int x = 0; x < w; ++x) {
        double highest = -1e300;
        for (int qy = 0; qy < h; ++qy) {
          for (int qx = 0; qx < w; ++qx) {
            if (PixelDistance(step, qx - x, qy - layout.rows[r]) > radius + kRoughingReachMargin) continue;
            highest = std::max(highest, intended[size_t(qy) * w + qx] + o.stockToLeave);
          }
        }
        drop[r * w + x] = highest;
        EXPECT_NEAR(layout.drop[r * w + x], highest, 1e-12);
      }
    }

    SimulationGrid grid;
    grid.left = p.originX - step / 2;
    grid.top = p.topY + step / 2;
    grid.side = step;
    grid.columns = w;
    grid.rows = h;
    grid.exactMoves = true;
    MaterialSimulation simulation(grid, CutterProfile{CutterKind::Flat, radius, 90}, workZ);
    ProgramMoveReader reader(simulation);
    reader.AddText(CrLfLines(lines));
    reader.Finish();
    const LargeVector<double> surface = simulation.Surface(2);
    const double tolerance = 2e-6;  // the simulation's single precision
    double deepestCut = 0;
    for (int qy = 0; qy < h; ++qy) {
      for (int qx = 0; qx < w; ++qx) {
        const size_t i = size_t(qy) * w + qx;
        // (Over black the stock's top itself.)
        EXPECT_GE(surface[i], std::min(workZ, intended[i] + o.stockToLeave) - tolerance) << qx << ", " << qy;
        double reach = workZ;
        for (size_t r = 0; r < layout.rows.size(); ++r) {
          for (int x = layout.firstColumn; x <= layout.lastColumn; ++x) {
            if (PixelDistance(step, qx - x, qy - layout.rows[r]) <= radius) reach = std::min(reach, drop[r * w + x]);
          }
        }
        // One depth of cut, and the levels' words rounded up.
        EXPECT_LE(surface[i], reach + o.roughDepthOfCut + 0.0001 + tolerance) << qx << ", " << qy;
        deepestCut = std::max(deepestCut, workZ - surface[i]);
      }
    }
    EXPECT_GT(deepestCut, 0);  // it roughs something
  }
}

TEST_F(RoughingRun, TheHeadersSayWhatEachProgramDoes) {
  const PictureRaster picture = Relief(60, 40);
  job.dimension = "31";
  job.toolDiameter = "1";
  job.depthOfCut = "1";
  job.decimalSeparator = ',';
  job.toolpath.cutter = CutterKind::Ball;
  job.toolpath.roughDiameter = "6";
  job.toolpath.spindleOn = true;
  ASSERT_GT(Run(picture), 0);
  const std::vector<std::string> rough = ProgramLines(ReadFile(RoughingFileName(job.gcodeFileName)));
  const std::vector<std::string> expectedHead = {
      "(Lithophane Roughing Toolpath File. Run it before the finishing program.)",
      "(Toolpath Creation Program Lithophane G-code Generator 2026)",
      "(Z at top of Work = 0)",
      "(Roughing Cutter: Flat End Mill, Diameter = 6 mm )",
      "(Feedrate = 800 mm/min )",
      "(Picture Bottom Left Corner = X0 Y0 mm )",
      "(Tool Clearance above work for Black areas is 1 mm )",
      "(Roughing Stepover = 2,0000 mm )",
      "(Roughing Depth of Cut = 1,0000 mm, 3 Levels, the lowest at Z -2,2000)",
      "(Stock to Leave over the surface = 0,3000 mm )",
      "(XY Plane, Metric, Absolute distance mode, mm/min feedrate)",
      "G17 G21 G90 G94",
      "(Tool 0, Spindle 1000 rpm. Edit if needed.)",
      "T0 S1000",
      "M3",
      "(Wait for the spindle to come up to speed)",
      "G4 P3",
      "(Move to retract plane)",
      "G0 Z10.0000",
      "(Plunge at half feed, cut at full feed)",
      "F800.00",
      "(Level 1 of 3 at Z -1,0000)",
  };
  ASSERT_GE(rough.size(), expectedHead.size());
  EXPECT_EQ(std::vector<std::string>(rough.begin(), rough.begin() + expectedHead.size()), expectedHead);
  const std::vector<std::string> tail(rough.end() - 4, rough.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"(Retract tool at feed speed and finish)", "G1 Z10.0000", "M5", "M30"}));
  // Every move of the body is one of the four shapes, its numbers with a
  // point; each plunge at half the feed is followed by a cut or a lift.
  for (size_t i = expectedHead.size(); i + 4 < rough.size(); ++i) {
    const std::string& l = rough[i];
    if (l.rfind("(Level ", 0) == 0) continue;
    EXPECT_TRUE(l.rfind("G0 X", 0) == 0 || l.rfind("G0 Z1.0000", 0) == 0 || l.rfind("G1 Z-", 0) == 0 ||
                l.rfind("G1 X", 0) == 0)
        << l;
    EXPECT_EQ(l.find(','), std::string::npos) << l;
    if (l.rfind("G1 Z", 0) == 0) EXPECT_NE(l.find(" F400.00"), std::string::npos) << l;
    if (l.rfind("G1 X", 0) == 0) EXPECT_NE(l.find(" F800.00"), std::string::npos) << l;
    EXPECT_LE(l.size(), kMaxLineBytes);
  }
  // The finishing program: one pass, and its header says why.
  const std::string finishing = Output();
  EXPECT_NE(finishing.find("(Compensated for a Ball End Cutter)\r\n(Spindle started with M3 and stopped with M5)\r\n"
                           "(Roughed first with a 6 mm Flat End Mill: the surface in one pass)\r\n"),
            std::string::npos);
  EXPECT_EQ(finishing.find(kNextPassComment), std::string::npos);
  job.toolpath.roughDiameter.clear();
  std::remove(job.gcodeFileName.c_str());
  ASSERT_GT(Run(picture), 0);
  EXPECT_NE(Output().find(kNextPassComment), std::string::npos);  // three passes without roughing
}

TEST_F(RoughingRun, RefusedValuesWriteNeitherFile) {
  struct Case {
    const char* diameter;
    const char* stepover;
    const char* depthOfCut;
    const char* stock;
    const char* refusal;
  } cases[] = {
      {"0", "", "", "", kRoughDiameterRefused},
      {"-3", "", "", "", kRoughDiameterRefused},
      {"six", "", "", "", kRoughDiameterRefused},
      {"6", "0", "", "", kRoughStepoverRefused},
      {"6", "6.5", "", "", kRoughStepoverRefused},
      {"6", "x", "", "", kRoughStepoverRefused},
      {"6", "", "0", "", kRoughDepthOfCutRefused},
      {"6", "", "-1", "", kRoughDepthOfCutRefused},
      {"6", "", "0.00001", "", kRoughDepthOfCutTooSmall},
      {"6", "", "", "-0.1", kStockToLeaveRefused},
      {"6", "", "", "lots", kStockToLeaveRefused},
  };
  const PictureRaster picture = Relief(20, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.diameter) + " " + c.stepover + " " + c.depthOfCut + " " + c.stock);
    job.toolpath.roughDiameter = c.diameter;
    job.toolpath.roughStepover = c.stepover;
    job.toolpath.roughDepthOfCut = c.depthOfCut;
    job.toolpath.stockToLeave = c.stock;
    front = RecordingFront();
    EXPECT_EQ(Run(picture), 0);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_EQ(front.messages[0].second, c.refusal);
    EXPECT_FALSE(litho::FileExists(job.gcodeFileName));
    EXPECT_FALSE(litho::FileExists(RoughingFileName(job.gcodeFileName)));
  }
}

// A roughing file already there is refused before the run, by the files
// check and by the run itself; an output that appears while the programs
// are written takes the roughing program just placed away again.
TEST_F(RoughingRun, NeverReplacesAFileAndLeavesBothOrNeither) {
  const PictureRaster picture = Relief(20, 12);
  job.toolpath.roughDiameter = "6";
  const std::string roughingName = RoughingFileName(job.gcodeFileName);
  EXPECT_EQ(roughingName, folder.File("out-roughing.nc"));
  WriteFile(job.pictureFileName, "x");
  WriteFile(roughingName, "mine");
  EXPECT_EQ(CheckFiles(job), kRoughingWouldOverwrite);
  EXPECT_EQ(Run(picture), 0);
  ASSERT_EQ(front.messages.size(), 1u);
  EXPECT_EQ(front.messages[0].second, kRoughingWouldOverwrite);
  EXPECT_EQ(ReadFile(roughingName), "mine");
  EXPECT_FALSE(litho::FileExists(job.gcodeFileName));
  job.toolpath.roughDiameter.clear();
  EXPECT_EQ(CheckFiles(job), "");  // without roughing the name is not the run's

  std::remove(roughingName.c_str());
  job.toolpath.roughDiameter = "6";
  EXPECT_EQ(CheckFiles(job), "");
  WriteFile(job.gcodeFileName, "theirs");  // appeared after the check
  EXPECT_THROW(Run(picture), RunError);
  EXPECT_EQ(ReadFile(job.gcodeFileName), "theirs");
  EXPECT_FALSE(litho::FileExists(roughingName));
}

// Levels from the top down by the depth of cut, the last at the lowest
// position's Z (each the nearest Z word, the last rounded up); none when
// the surface and its stock lie within a word's step of the top.
TEST(RoughingLevels, FromTheTopDownToTheLowestPosition) {
  BrightnessRaster brightness;
  brightness.width = 40;
  brightness.height = 4;
  brightness.values.assign(160, 765);  // the whole depth everywhere
  JobSettings job;
  job.dimension = "21";  // steps of 0.5 mm with the 1 mm cutter
  job.toolDiameter = "1";
  job.toolpath.roughDiameter = "2";
  struct Case {
    const char* depth;
    const char* depthOfCut;
    const char* stock;
    std::vector<double> levels;
  } cases[] = {
      {"2.5", "1", "0.3", {-1, -2, -2.2}},
      {"2.5", "0.7", "0", {-0.7, -1.4, -2.1, -2.5}},
      {"2.5", "1.1", "0.2", {-1.1, -2.2, -2.3}},
      {"1", "1/3", "", {}},  // not a number: refused below
      {"2.5", "0.3333333", "2.4", {-0.1}},
      {"2.5", "0.3333333", "1.8", {-0.3333, -0.6667, -0.7}},
      {"2.5", "1", "2.49995", {}},
      {"0.00002", "1", "0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.depth) + " " + c.depthOfCut + " " + c.stock);
    job.depthAtMaxBrightness = c.depth;
    job.toolpath.roughDepthOfCut = c.depthOfCut;
    job.toolpath.stockToLeave = c.stock;
    if (std::string(c.depthOfCut) == "1/3") {
      EXPECT_THROW(ReadToolpathOptionValues(job), ToolpathOptionRefusal);
      continue;
    }
    const ToolpathOptionValues o = ReadToolpathOptionValues(job);
    ToolpathParameters p = DeriveParameters(job, 40, 4, 765);
    p.passCount = 1;
    p.unitsPerPass = 765;
    const RoughingPlan plan = PlanRoughing(brightness, p, o);
    EXPECT_EQ(plan.levels, c.levels);
  }
}

TEST(RoughingFileName, BesideTheOutputBeforeItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/piece.nc", "out/piece-roughing.nc"}, {"piece", "piece-roughing"},
      {"a.b/c.d.ngc", "a.b/c.d-roughing.ngc"},   {"/x/.nc", "/x/.nc-roughing"},
      {"dir/", "dir/-roughing"},
  };
  for (const auto& [output, roughing] : cases) EXPECT_EQ(RoughingFileName(output), roughing) << output;
}

// The run's estimates are those of the two files; the preview's time is
// both programs', and its piece is what both leave: never above what the
// finishing program alone leaves.
TEST_F(RoughingRun, BothProgramsInTheTimeAndThePreview) {
  const PictureRaster picture = Relief(60, 40);
  job.dimension = "31";
  job.toolDiameter = "1";
  job.depthOfCut = "1";
  job.toolpath.cutter = CutterKind::Ball;
  job.toolpath.roughDiameter = "6";
  const MachineLimits machine;
  const TimedRun run = GenerateTimedToolpath(job, picture, front, machine);
  ASSERT_TRUE(run.time && run.roughingTime) << run.noTime;
  const MachiningTime rough = EstimateMachiningTimeOfFile(RoughingFileName(job.gcodeFileName), machine);
  const MachiningTime finish = EstimateMachiningTimeOfFile(job.gcodeFileName, machine);
  EXPECT_EQ(run.roughingTime->seconds, rough.seconds);
  EXPECT_EQ(run.time->seconds, finish.seconds);
  EXPECT_EQ(uint64_t(run.lines), rough.lines + finish.lines);

  const PreviewResult both = ComputePreview(job, picture, machine);
  ASSERT_TRUE(both.roughing);
  EXPECT_EQ(both.roughingTime.seconds, rough.seconds);
  EXPECT_EQ(both.finishingTime.seconds, finish.seconds);
  EXPECT_EQ(both.time.seconds, rough.seconds + finish.seconds);
  const std::string text = PreviewTimeText(both, '.');
  EXPECT_EQ(text.rfind("Machining time about ", 0), 0u) << text;
  EXPECT_NE(text.find(" (roughing about "), std::string::npos) << text;
  EXPECT_NE(text.find(", finishing about "), std::string::npos) << text;
  EXPECT_NE(text.find("; 2 passes, "), std::string::npos) << text;
  EXPECT_EQ(ComputePreviewTime(job, picture, machine).seconds, both.time.seconds);

  // The same finishing pass without the roughing program: the piece is
  // nowhere thinner than with it (darker backlit grey: thicker), and
  // thicker somewhere.
  JobSettings alone = job;
  alone.toolpath.roughDiameter.clear();
  alone.depthOfCut = "2.5";
  const PreviewResult finishing = ComputePreview(alone, picture, machine);
  ASSERT_EQ(finishing.backlit.pixels.size(), both.backlit.pixels.size());
  EXPECT_NE(finishing.relief.pixels, both.relief.pixels);
  for (size_t i = 0; i < both.backlit.pixels.size(); ++i) {
    ASSERT_GE(both.backlit.pixels[i], finishing.backlit.pixels[i]) << i;
  }
}

}  // namespace

namespace {

// With the finishing along Y: the roughing program is the one the finishing
// along X gets, and its flat cutter never goes below the surface plus the
// stock; the finishing program is the one pass along Y that a run without
// roughing makes at the full depth, move for move.
TEST_F(RoughingRun, WithTheFinishingAlongY) {
  const int w = 60, h = 40;
  const PictureRaster picture = Relief(w, h);
  job.dimension = "31";  // a step of 0.5 mm
  job.toolDiameter = "1";
  job.depthOfCut = "1";
  job.toolpath.cutter = CutterKind::Ball;
  job.toolpath.roughDiameter = "6";
  const std::string roughingName = RoughingFileName(job.gcodeFileName);
  auto run = [&](FinishDirection finish, std::vector<std::string>& finishing, std::vector<std::string>& roughing) {
    job.toolpath.finish = finish;
    std::remove(job.gcodeFileName.c_str());
    std::remove(roughingName.c_str());
    ASSERT_GT(Run(picture), 0);
    finishing = ProgramLines(Output());
    roughing = job.toolpath.roughDiameter.empty() ? std::vector<std::string>{} : ProgramLines(ReadFile(roughingName));
  };
  std::vector<std::string> finishX, roughX, finishY, roughY, alone, none;
  run(FinishDirection::X, finishX, roughX);
  run(FinishDirection::Y, finishY, roughY);
  ASSERT_FALSE(roughY.empty());
  EXPECT_EQ(roughY, roughX);

  // The roughing program simulated with its flat cutter on samples at the
  // positions.
  BrightnessRaster brightness;
  const ProgramPlan plan = PlanProgram(job, brightness, SurveyBrightness(picture, brightness));
  const ToolpathParameters& p = plan.params;
  const ToolpathOptionValues& o = plan.cutterTrue->options;
  ASSERT_DOUBLE_EQ(p.stepPerPixel, 0.5);
  const LargeVector<double> intended = PassIntended(brightness, p, o, 0);
  SimulationGrid grid;
  grid.left = p.originX - p.stepPerPixel / 2;
  grid.top = p.topY + p.stepPerPixel / 2;
  grid.side = p.stepPerPixel;
  grid.columns = w;
  grid.rows = h;
  grid.exactMoves = true;
  MaterialSimulation simulation(grid, CutterProfile{CutterKind::Flat, o.roughDiameter / 2, 90}, p.numbers.workZ);
  ProgramMoveReader reader(simulation);
  reader.AddText(CrLfLines(roughY));
  reader.Finish();
  const LargeVector<double> surface = simulation.Surface(2);
  double deepest = 0;
  for (size_t i = 0; i < surface.size(); ++i) {
    EXPECT_GE(surface[i], std::min(p.numbers.workZ, intended[i] + o.stockToLeave) - 2e-6) << i;
    deepest = std::max(deepest, p.numbers.workZ - surface[i]);
  }
  EXPECT_GT(deepest, 1);  // it roughs more than one level

  // The finishing program against one pass along Y without roughing (a
  // depth of cut beyond the depth): the same moves (only the header's
  // comments differ).
  job.toolpath.roughDiameter.clear();
  job.depthOfCut = "3";
  run(FinishDirection::Y, alone, none);
  auto moves = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.rfind("(", 0) != 0) out.push_back(l);
    }
    return out;
  };
  EXPECT_EQ(moves(finishY), moves(alone));
  EXPECT_NE(moves(finishY), moves(finishX));
  // Along Y: after the first line's plunge, the moves of a column change
  // Y (and Z) alone until the move across to the next column.
  int alongY = 0, alongX = 0;
  for (const std::string& l : moves(finishY)) {
    if (l.rfind("G1 Y", 0) == 0) ++alongY;
    if (l.rfind("G1 X", 0) == 0) ++alongX;
  }
  EXPECT_GT(alongY, 10 * alongX);
}

}  // namespace
