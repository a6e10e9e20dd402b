// Every move of a cutter-true program, swept with the cutter's profile
// against the intended surface: no point of any move may bring the cutter
// below it (black: the top of the work).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "cutter/compensation.h"
#include "gcode/gcode_line.h"
#include "toolpath/program_plan.h"
#include "toolpath/surface_raster.h"
#include "cutter/swept_moves.h"

using namespace litho;
using namespace litho::testing;

namespace {

uint32_t Grey(int v) { return MakeColour(uint8_t(v), uint8_t(v), uint8_t(v)); }

// The deepest cut below the intended surface of its pass over every move
// of a program, found plainly: each straight move (rapid or feed) is
// followed in pieces of a 64th of the step or less, and at each point every
// pixel within the cutter's reach is measured against the cutter's surface
// there. Also counts the moves and the positions in black that are cut.
struct Sweep {
  double worst = 0;        // job units
  int blackCut = 0;        // moves that cut into black by more than half a micrometre
  std::string where;
};

Sweep SweepProgram(const std::vector<std::string>& lines, const JobSettings& job, const PictureRaster& picture) {
  BrightnessRaster source;
  const int maxBrightness = SurveyBrightness(picture, source);
  const ProgramPlan plan = PlanProgram(job, source, maxBrightness);
  const CutterTruePlan& ct = *plan.cutterTrue;
  const BrightnessRaster& b = ct.Brightness();
  const ToolpathParameters& p = plan.params;
  CutterProfile cutter = PassCutter(p, ct.options);
  cutter.radius = p.numbers.toolDiameter * 0.5;  // the whole cutter, however little of it the run looks at
  const double r = cutter.radius, step = p.stepPerPixel, s = std::fabs(step);
  int64_t pass = 0;
  LargeVector<double> intended = PassIntended(b, p, ct.options, pass);
  Sweep sweep;
  double at[3] = {0, 0, 0};
  bool known[3] = {false, false, false};
  int motion = -1;
  for (const std::string& text : lines) {
    const GCodeLine g = ReadGCodeLine(text);
    // (The pass along Y after the passes along X is over the last one's surface.)
    if (g.nextPass) intended = PassIntended(b, p, ct.options, std::min(++pass, p.passCount - 1));
    if (g.motion == 0 || g.motion == 1) motion = g.motion;
    if (!(g.hasAxis[0] || g.hasAxis[1] || g.hasAxis[2])) continue;
    double to[3];
    bool all = true;
    for (int a = 0; a < 3; ++a) {
      to[a] = g.hasAxis[a] ? g.axis[a] : at[a];
      all = all && (known[a] || g.hasAxis[a]);
    }
    if (all && known[0] && known[1] && known[2] && motion >= 0) {
      const double length = std::max(std::fabs(to[0] - at[0]), std::fabs(to[1] - at[1]));
      const int pieces = std::max(1, static_cast<int>(std::ceil(length / (s / 64))));
      bool black = false;
      for (int k = 0; k <= pieces; ++k) {
        const double f = double(k) / pieces;
        const double x = at[0] + (to[0] - at[0]) * f, y = at[1] + (to[1] - at[1]) * f, z = at[2] + (to[2] - at[2]) * f;
        const double cu = (x - p.originX) / step, cv = (p.topY - y) / step;
        const int reach = static_cast<int>(std::ceil(r / s)) + 1;
        for (int row = std::max(0, int(std::floor(cv)) - reach); row <= std::min(b.height - 1, int(cv) + reach); ++row) {
          for (int col = std::max(0, int(std::floor(cu)) - reach); col <= std::min(b.width - 1, int(cu) + reach);
               ++col) {
            const double qx = p.originX + col * step, qy = p.topY - row * step;
            const double d = std::hypot(x - qx, y - qy);
            if (d > r) continue;
            const double q = intended[static_cast<size_t>(row) * b.width + col];
            const double gouge = q - (z + cutter.Height(d));
            if (gouge > sweep.worst) {
              sweep.worst = gouge;
              sweep.where = text + " (from X" + std::to_string(at[0]) + " Z" + std::to_string(at[2]) + ")";
            }
            if (gouge > 5e-4 && b.Row(row)[col] == 0) black = true;
          }
        }
      }
      sweep.blackCut += black ? 1 : 0;
    }
    for (int a = 0; a < 3; ++a) {
      if (g.hasAxis[a]) at[a] = g.axis[a], known[a] = true;
    }
  }
  return sweep;
}

class SweptMovesTest : public RunTest {
 protected:
  // The program for `picture` with each cutter, swept.
  void ExpectNoGouge(const PictureRaster& picture, const char* what) {
    struct Shape {
      CutterKind kind;
      const char* angle;
      const char* tip = "";  // a tapered cutter's tip radius; its taper angle is `angle`
    } shapes[] = {{CutterKind::Flat, "90"},        {CutterKind::Ball, "90"},         {CutterKind::Vee, "90"},
                  {CutterKind::Vee, "30"},         {CutterKind::Tapered, "6.2", "0.25"},
                  {CutterKind::Tapered, "30", "1.5"}};
    for (const Shape& shape : shapes) {
      job.toolpath.cutter = shape.kind;
      job.toolpath.veeAngle = shape.angle;
      job.toolpath.taperAngle = shape.angle;
      job.toolpath.tipRadius = shape.tip;
      const std::vector<std::string> lines = RunLines(picture);
      ASSERT_FALSE(lines.empty()) << what;
      const Sweep sweep = SweepProgram(lines, job, picture);
      EXPECT_LE(sweep.worst, 1e-3) << what << ", " << CutterKindWord(shape.kind) << " " << shape.angle << " at "
                                   << sweep.where;
      RecordProperty(std::string(what) + " " + CutterKindWord(shape.kind) + " " + shape.angle, std::to_string(sweep.worst));
      EXPECT_EQ(sweep.blackCut, 0) << what << ", " << CutterKindWord(shape.kind) << " " << shape.angle;
    }
  }
};

// Eight white pixels and one grey (or black) one, 1 mm apart: the cutter
// ramps from the deepest Z to one raised for the last pixel, and halfway
// its edge is over that pixel.
TEST_F(SweptMovesTest, ARampToAPositionRaisedForAShallowPixel) {
  job.dimension = "12";
  for (int last : {60, 0}) {
    std::vector<uint32_t> row(8, Grey(255));
    row.push_back(Grey(last));
    ExpectNoGouge(Picture({row}), last ? "grey last" : "black last");
  }
}

TEST_F(SweptMovesTest, ACheckerOfBlackGreyAndWhiteBlocks) {
  job.dimension = "9";  // 12 pixels, a step of 0.5
  const uint32_t levels[3] = {Grey(0), Grey(120), Grey(255)};
  std::vector<std::vector<uint32_t>> rows(12, std::vector<uint32_t>(12));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) rows[y][x] = levels[(x / 4 + 2 * (y / 4)) % 3];
  }
  ExpectNoGouge(Picture(rows), "checker");
  job.depthOfCut = "1";  // three passes, each its own surface
  ExpectNoGouge(Picture(rows), "checker in passes");
}

TEST_F(SweptMovesTest, APhotoLikePictureAtTwoStepovers) {
  // 48 x 36 pixels 0.25 mm apart; stepovers of 0.5 and 0.75 mm give 24 and
  // 16 positions across 12 mm.
  const PictureRaster photo = [] {
    PictureRaster p;
    p.width = 48;
    p.height = 36;
    uint32_t seed = 7;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double u = x / 48.0, v = y / 36.0;
        double level = 0.5 + 0.35 * std::sin(7 * u + 2 * v) * std::cos(5 * v - u);
        if ((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.03) level = 0.95;
        if (u < 0.15 && v > 0.75) level = 0;
        seed = seed * 1664525u + 1013904223u;
        const int grey = level > 0 ? std::clamp(int(level * 255) + int(seed >> 28) - 8, 1, 255) : 0;
        p.pixels.push_back(Grey(grey));
      }
    }
    return p;
  }();
  job.dimension = "15";
  for (const char* stepover : {"0.5", "0.75"}) {
    job.toolpath.stepover = stepover;
    ExpectNoGouge(photo, stepover);
  }
}

// Along Y the columns' moves, and those into the next column at the top or
// bottom edge, clear the surface as the rows' do; along X then Y the pass
// along Y clears the last pass's surface. A single row along Y is a column
// of one position after another.
TEST_F(SweptMovesTest, TheColumnsAndThePassAlongYAfterTheRows) {
  job.dimension = "9";
  const uint32_t levels[3] = {Grey(0), Grey(120), Grey(255)};
  std::vector<std::vector<uint32_t>> checker(12, std::vector<uint32_t>(12));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) checker[y][x] = levels[(x / 4 + 2 * (y / 4)) % 3];
  }
  std::vector<uint32_t> ramp(8, Grey(255));
  ramp.push_back(Grey(60));
  std::vector<std::vector<uint32_t>> rampColumn;
  for (uint32_t c : ramp) rampColumn.push_back({c});
  for (FinishDirection finish : {FinishDirection::Y, FinishDirection::XY}) {
    job.toolpath.finish = finish;
    const std::string word = FinishDirectionWord(finish);
    job.depthOfCut = "1";  // three passes
    ExpectNoGouge(Picture(checker), ("checker along " + word).c_str());
    job.depthOfCut = "2.5";
    ExpectNoGouge(Picture({ramp}), ("a row along " + word).c_str());
    ExpectNoGouge(Picture(rampColumn), ("a column along " + word).c_str());
  }
  // A picture of long runs, wider than high, at a stepover.
  job.dimension = "15";
  job.toolpath.stepover = "0.6";
  job.toolpath.finish = FinishDirection::Y;
  ExpectNoGouge(FewLevelsPicture(40, 27, 3), "runs along y at a stepover");
}

// A move that needs no help gets none; positions keep their Z.
TEST(SweptMoves, SafeMovesGetNoPointsAndUnsafeOnesClearEverySample) {
  // One row: the intended surface and the drop-cutter Z of a flat cutter of
  // radius 1.5 over samples 1 apart.
  const std::vector<double> intended = {-2, -2, -2, -2, -0.5};
  CutterProfile flat{CutterKind::Flat, 1.5, 90};
  const SweptMoves swept(intended, 5, 1, SweptMoves::Layout{0, 0, 1}, flat, 2e-4);
  std::vector<MovePoint> points;
  swept.AlongRow(0, 0, -2, 1, -2, points);
  EXPECT_TRUE(points.empty());
  // From X2 (Z -2) to X3 (Z -0.5): the sample at X4 comes within reach at
  // X2.5, where the chord is at -1.25.
  swept.AlongRow(0, 2, -2, 3, -0.5, points);
  ASSERT_FALSE(points.empty());
  double x = 2, z = -2;
  for (const MovePoint& m : points) {
    EXPECT_GT(m.along, x - 1e-12);
    x = m.along, z = m.z;
    EXPECT_GE(m.z, swept.DropAt(0, m.along) - 1e-12);
  }
  EXPECT_NEAR(x, 2.5, 1e-4 + 1e-12);  // where the sample at X4 comes within reach
  EXPECT_EQ(z, -0.5);
}

// The flat cutter's quick pass over a row marks a move safe only where the
// full check adds nothing, and leaves to it every move that needs points.
TEST(SweptMoves, TheFlatRowCheckAgreesWithTheFullOne) {
  const int w = 40, h = 9;
  std::vector<double> intended(static_cast<size_t>(w) * h);
  uint32_t seed = 5;
  for (double& v : intended) {
    seed = seed * 1664525u + 1013904223u;
    v = -double(seed >> 22) / 1024.0 * 2.5;  // 0 to -2.5
  }
  for (double radius : {0.7, 1.5, 2.05}) {
    const CutterProfile flat{CutterKind::Flat, radius, 90};
    const double step = 0.5;
    const LargeVector<double> z = CompensateSurface(intended, w, h, flat, step);
    const SweptMoves swept(intended, w, h, SweptMoves::Layout{1, 10, step}, flat, 5e-4);
    int needed = 0;
    for (int y = 0; y < h; ++y) {
      std::vector<unsigned char> safe(w - 1);
      const double* row = z.data() + static_cast<size_t>(y) * w;
      swept.RowSafety(y, row, safe.data());
      for (int j = 0; j + 1 < w; ++j) {
        std::vector<MovePoint> points;
        swept.AlongRow(y, 1 + j * step, row[j], 1 + (j + 1) * step, row[j + 1], points);
        if (safe[j]) EXPECT_TRUE(points.empty()) << radius << " row " << y << " move " << j;
        needed += points.empty() ? 0 : 1;
      }
    }
    EXPECT_GT(needed, 0) << radius;  // the picture is rough enough to need some
  }
}

// The quick pass for ball and V cutters (given the positions' X) marks a
// move safe only where the full check adds nothing, and finds some on a
// level stretch of the picture.
TEST(SweptMoves, TheBoxRowCheckAgreesWithTheFullOne) {
  const int w = 48, h = 11;
  std::vector<double> intended(static_cast<size_t>(w) * h);
  uint32_t seed = 9;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Rough on the left, level on the right.
      intended[static_cast<size_t>(y) * w + x] = x < w / 2 ? -double(seed >> 22) / 1024.0 * 2.5 : -0.3;
    }
  }
  for (const CutterProfile cutter : {CutterProfile{CutterKind::Ball, 1.5, 90}, CutterProfile{CutterKind::Vee, 1.2, 90},
                                     CutterProfile{CutterKind::Vee, 2.05, 30}}) {
    const double step = 0.25;
    const LargeVector<double> z = CompensateSurface(intended, w, h, cutter, step);
    const SweptMoves swept(intended, w, h, SweptMoves::Layout{1, 10, step}, cutter, 5e-4);
    std::vector<double> x(w);
    for (int j = 0; j < w; ++j) x[j] = 1 + j * step;
    int marked = 0, needed = 0, cleared = 0;
    for (int y = 0; y < h; ++y) {
      std::vector<unsigned char> safe(w - 1), rings(w - 1);
      const double* row = z.data() + static_cast<size_t>(y) * w;
      swept.RowSafety(y, row, safe.data(), x.data(), rings.data());
      for (int j = 0; j + 1 < w; ++j) {
        std::vector<MovePoint> points, hinted;
        swept.AlongRow(y, x[j], row[j], x[j + 1], row[j + 1], points);
        if (safe[j]) EXPECT_TRUE(points.empty()) << cutter.radius << " row " << y << " move " << j;
        // The lines the ring pass cleared change nothing, either way along.
        swept.AlongRow(y, x[j], row[j], x[j + 1], row[j + 1], hinted, rings[j]);
        swept.AlongRow(y, x[j + 1], row[j + 1], x[j], row[j], hinted, rings[j]);
        std::vector<MovePoint> back;
        swept.AlongRow(y, x[j + 1], row[j + 1], x[j], row[j], back);
        points.insert(points.end(), back.begin(), back.end());
        ASSERT_EQ(hinted.size(), points.size()) << cutter.radius << " row " << y << " move " << j;
        for (size_t n = 0; n < points.size(); ++n) {
          EXPECT_EQ(hinted[n].along, points[n].along);
          EXPECT_EQ(hinted[n].z, points[n].z);
        }
        cleared += rings[j];
        marked += safe[j];
        needed += points.empty() ? 0 : 1;
      }
    }
    EXPECT_GT(marked, 0) << cutter.radius;
    EXPECT_GT(needed, 0) << cutter.radius;
    if (cutter.kind == CutterKind::Vee) EXPECT_GT(cleared, 0) << cutter.radius;
  }
}

}  // namespace

namespace {

// Two objects over different surfaces, asked about rows in turn from the
// same thread (the bounds of a row are kept per thread), give each the
// points it gives when asked alone, row after row.
TEST(SweptMoves, TwoObjectsAskedInTurnAnswerAsAlone) {
  const int w = 30, h = 9;
  std::vector<double> rough(static_cast<size_t>(w) * h), smooth(rough.size());
  uint32_t seed = 17;
  for (size_t i = 0; i < rough.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    rough[i] = -double(seed >> 22) / 1024.0 * 2.5;
    smooth[i] = -1.25 - 1.2 * std::sin(0.7 * double(i % w)) * std::cos(0.5 * double(i / w));
  }
  const CutterProfile ball{CutterKind::Ball, 1.5, 90};
  const double step = 0.5;
  const SweptMoves::Layout layout{1, 10, step};
  const LargeVector<double> zr = CompensateSurface(rough, w, h, ball, step), zs = CompensateSurface(smooth, w, h, ball, step);
  auto alone = [&](const std::vector<double>& intended, const LargeVector<double>& z) {
    const SweptMoves swept(intended, w, h, layout, ball, 5e-4);
    std::vector<std::vector<MovePoint>> out;
    for (int y = 0; y < h; ++y) {
      for (int j = 0; j + 1 < w; ++j) {
        const size_t i = static_cast<size_t>(y) * w + j;
        out.emplace_back();
        swept.AlongRow(y, 1 + j * step, z[i], 1 + (j + 1) * step, z[i + 1], out.back());
      }
    }
    return out;
  };
  const auto rough1 = alone(rough, zr), smooth1 = alone(smooth, zs);
  const SweptMoves a(rough, w, h, layout, ball, 5e-4), b(smooth, w, h, layout, ball, 5e-4);
  int added = 0;
  for (int y = 0; y < h; ++y) {
    for (int j = 0; j + 1 < w; ++j) {
      // The other object asks about the row from the bottom.
      const int yb = h - 1 - y;
      const size_t i = static_cast<size_t>(y) * w + j, ib = static_cast<size_t>(yb) * w + j;
      std::vector<MovePoint> pa, pb;
      a.AlongRow(y, 1 + j * step, zr[i], 1 + (j + 1) * step, zr[i + 1], pa);
      b.AlongRow(yb, 1 + j * step, zs[ib], 1 + (j + 1) * step, zs[ib + 1], pb);
      const std::vector<MovePoint>& ea = rough1[static_cast<size_t>(y) * (w - 1) + j];
      const std::vector<MovePoint>& eb = smooth1[static_cast<size_t>(yb) * (w - 1) + j];
      ASSERT_EQ(pa.size(), ea.size()) << y << ", " << j;
      ASSERT_EQ(pb.size(), eb.size()) << yb << ", " << j;
      for (size_t n = 0; n < pa.size(); ++n) EXPECT_TRUE(pa[n].along == ea[n].along && pa[n].z == ea[n].z);
      for (size_t n = 0; n < pb.size(); ++n) EXPECT_TRUE(pb[n].along == eb[n].along && pb[n].z == eb[n].z);
      added += int(pa.size() + pb.size());
    }
  }
  EXPECT_GT(added, 0);
}

}  // namespace

namespace {

// The shortcuts a check along a row takes (block maxima, the ring pass, the
// bounds of rows and of lines) only pass over samples that cannot count:
// each move between neighbours of a row gets the very points the plain
// check of the same move as a column of the turned surface gives.
TEST(SweptMoves, ARowGetsThePointsOfTheSameMoveAsAColumn) {
  const int w = 40, h = 24;
  std::vector<double> intended(static_cast<size_t>(w) * h), turned(intended.size());
  uint32_t seed = 23;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // A black block (the top of the work), waves and noise.
      const bool black = x >= 30 && x < 33 && y >= 4 && y < 7;
      const double v = black ? 0.0 : -1.25 - std::sin(0.3 * x + 0.2 * y) - double(seed >> 22) / 4096.0;
      intended[static_cast<size_t>(y) * w + x] = v;
      turned[static_cast<size_t>(x) * h + y] = v;
    }
  }
  struct Case {
    CutterProfile cutter;
    double step;
  } cases[] = {{{CutterKind::Flat, 1.5, 90}, 0.1},   {{CutterKind::Vee, 1.5, 90}, 0.1},
               {{CutterKind::Vee, 1.5, 30}, 0.12},  {{CutterKind::Ball, 1.5, 90}, 0.1},
               {{CutterKind::Ball, 1.5, 90}, 0.5},  {{CutterKind::Vee, 1.2, 60}, 0.4},
               {{CutterKind::Tapered, 0.55, 90, 0.25, 6.2}, 0.1}};
  for (const Case& c : cases) {
    const LargeVector<double> z = CompensateSurface(intended, w, h, c.cutter, c.step);
    const SweptMoves rows(intended, w, h, SweptMoves::Layout{1, 10, c.step}, c.cutter, 5e-4);
    // Column y of the turned surface runs down the picture's row y: its
    // samples at Y = 1 + i step, as the row's at X.
    const SweptMoves columns(turned, h, w, SweptMoves::Layout{0, 1, -c.step}, c.cutter, 5e-4);
    int added = 0;
    for (int y = 0; y < h; ++y) {
      for (int j = 0; j + 1 < w; ++j) {
        const size_t i = static_cast<size_t>(y) * w + j;
        const double xa = 1 + j * c.step, xb = 1 + (j + 1) * c.step;
        for (int back = 0; back < 2; ++back) {
          std::vector<MovePoint> row, column;
          if (back) {
            rows.AlongRow(y, xb, z[i + 1], xa, z[i], row);
            columns.AlongColumn(y, xb, z[i + 1], xa, z[i], column);
          } else {
            rows.AlongRow(y, xa, z[i], xb, z[i + 1], row);
            columns.AlongColumn(y, xa, z[i], xb, z[i + 1], column);
          }
          ASSERT_EQ(row.size(), column.size()) << int(c.cutter.kind) << " " << c.step << " row " << y << " move " << j;
          for (size_t n = 0; n < row.size(); ++n) {
            EXPECT_TRUE(row[n].along == column[n].along && row[n].z == column[n].z) << y << ", " << j;
          }
          added += int(row.size());
        }
      }
    }
    EXPECT_GT(added, 0) << int(c.cutter.kind) << " " << c.step;
  }
}

}  // namespace
