// The preview at a coarse stepover against a plain simulation of the same
// moves: every move swept at its true place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_line.h"
#include "toolpath/program_plan.h"
#include "simulation/simulation.h"

using namespace litho;
using namespace litho::testing;

namespace {

// The surface the moves leave at each sample, worked out plainly: each
// straight move is tried at 128 points per sample of its length, at its
// ends, at the foot of the sample and where the sample comes within reach.
LargeVector<double> PlainSweep(const std::vector<std::string>& lines, const SimulationGrid& grid,
                               const CutterProfile& cutter, double workZ) {
  LargeVector<double> surface(static_cast<size_t>(grid.columns) * grid.rows, workZ);
  const double r = cutter.radius;
  double at[3] = {0, 0, 0};
  bool known[3] = {false, false, false};
  int motion = -1;
  for (const std::string& text : lines) {
    const GCodeLine g = ReadGCodeLine(text);
    if (g.motion == 0 || g.motion == 1) motion = g.motion;
    if (!(g.hasAxis[0] || g.hasAxis[1] || g.hasAxis[2])) continue;
    double to[3];
    for (int a = 0; a < 3; ++a) to[a] = g.hasAxis[a] ? g.axis[a] : at[a];
    if (known[0] && known[1] && known[2] && motion >= 0 && std::min(at[2], to[2]) < workZ) {
      const double length = std::hypot(to[0] - at[0], to[1] - at[1]);
      const int pieces = std::max(1, static_cast<int>(std::ceil(length / grid.side * 128)));
      for (int row = 0; row < grid.rows; ++row) {
        for (int col = 0; col < grid.columns; ++col) {
          const double px = grid.X(col), py = grid.Y(row);
          if (px < std::min(at[0], to[0]) - r || px > std::max(at[0], to[0]) + r ||
              py < std::min(at[1], to[1]) - r || py > std::max(at[1], to[1]) + r) {
            continue;
          }
          std::vector<double> ts;
          for (int k = 0; k <= pieces; ++k) ts.push_back(double(k) / pieces);
          if (length > 0) {
            const double ux = (to[0] - at[0]) / length, uy = (to[1] - at[1]) / length;
            const double along = (px - at[0]) * ux + (py - at[1]) * uy;
            const double across = std::fabs((py - at[1]) * ux - (px - at[0]) * uy);
            const double reach = std::sqrt(std::max(0.0, r * r - across * across));
            for (double v : {along, along - reach, along + reach}) {
              if (v >= 0 && v <= length) ts.push_back(v / length);
            }
          }
          double& s = surface[static_cast<size_t>(row) * grid.columns + col];
          for (double t : ts) {
            const double x = at[0] + (to[0] - at[0]) * t, y = at[1] + (to[1] - at[1]) * t;
            const double z = at[2] + (to[2] - at[2]) * t;
            const double d = std::hypot(px - x, py - y);
            if (d <= r * (1 + 1e-12)) s = std::min(s, z + cutter.Height(std::min(d, r)));
          }
        }
      }
    }
    for (int a = 0; a < 3; ++a) {
      if (g.hasAxis[a]) at[a] = g.axis[a], known[a] = true;
    }
  }
  return surface;
}

using ExactSweepTest = RunTest;

TEST_F(ExactSweepTest, ACoarseStepoverIsSweptWhereItsMovesRun) {
  // 24 x 18 pixels over 12 mm; a stepover of 1 mm: positions 1 mm apart,
  // samples of 0.375 mm (an eighth of the cutter).
  PictureRaster picture;
  picture.width = 24;
  picture.height = 18;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int grey = x < 3 && y > 14 ? 0 : std::clamp(int(128 + 110 * std::sin(0.5 * x + 0.3 * y)), 1, 255);
      picture.pixels.push_back(MakeColour(uint8_t(grey), uint8_t(grey), uint8_t(grey)));
    }
  }
  job.dimension = "15";
  job.toolpath.stepover = "1";
  struct Shape {
    CutterKind kind;
    const char* angle;
  } shapes[] = {{CutterKind::Flat, "90"}, {CutterKind::Ball, "90"}, {CutterKind::Vee, "30"}};
  for (const Shape& shape : shapes) {
    job.toolpath.cutter = shape.kind;
    job.toolpath.veeAngle = shape.angle;
    const std::vector<std::string> lines = RunLines(picture);
    ASSERT_FALSE(lines.empty());
    BrightnessRaster brightness;
    const ProgramPlan plan = PlanProgram(job, brightness, SurveyBrightness(picture, brightness));
    const CutterProfile cutter{shape.kind, plan.params.numbers.toolDiameter * 0.5, 30};
    SimulationGrid grid = PreviewGrid(plan.params);
    ASSERT_TRUE(grid.exactMoves);
    ASSERT_DOUBLE_EQ(grid.side, 0.375);
    const double workZ = plan.params.numbers.workZ;
    const LargeVector<double> plain = PlainSweep(lines, grid, cutter, workZ);
    double worstExact = 0, worstSnapped = 0;
    for (bool exact : {true, false}) {
      grid.exactMoves = exact;
      MaterialSimulation simulation(grid, cutter, workZ);
      ProgramMoveReader reader(simulation);
      reader.AddText(CrLfLines(lines));
      reader.Finish();
      const LargeVector<double> surface = simulation.Surface(2);
      double& worst = exact ? worstExact : worstSnapped;
      for (size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::fabs(surface[i] - plain[i]));
    }
    // Single precision and the plain reading's points: a tenth of a micrometre.
    EXPECT_LE(worstExact, 1e-4) << CutterKindWord(shape.kind);
    // Taking each position at the sample it falls in is far off here.
    EXPECT_GT(worstSnapped, 0.05) << CutterKindWord(shape.kind);
  }
}

}  // namespace
