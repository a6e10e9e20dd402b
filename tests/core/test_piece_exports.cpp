// The files made from the piece besides the program: the simulated piece
// as an STL solid, the intended surface as a 16-bit heightmap, and the
// cut-out program that frees the piece from the stock.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "picture/png_writer.h"
#include "run_test_support.h"
#include "toolpath/cut_out.h"
#include "toolpath/heightmap.h"
#include "toolpath/piece_plan.h"
#include "preview/preview.h"
#include "gcode/program_buffer.h"
#include "simulation/stl_export.h"

using namespace litho;
using litho::testing::BufferText;
using litho::testing::ProgramLines;

namespace {

// ---- STL ----

struct Triangle {
  std::array<float, 3> n, v[3];
};

std::vector<Triangle> ParseStl(const std::string& bytes, uint32_t& count) {
  EXPECT_GE(bytes.size(), 84u);
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(bytes.size(), 84u + 50u * count);
  std::vector<Triangle> t(count);
  for (uint32_t i = 0; i < count; ++i) {
    float f[12];
    std::memcpy(f, bytes.data() + 84 + 50 * size_t(i), sizeof f);
    t[i].n = {f[0], f[1], f[2]};
    for (int k = 0; k < 3; ++k) t[i].v[k] = {f[3 + 3 * k], f[4 + 3 * k], f[5 + 3 * k]};
  }
  return t;
}

// Every edge a -> b of a triangle is met once the other way round, b -> a,
// by exactly one other triangle, and never twice the same way: the solid is
// closed and its triangles all face the same way.
void ExpectWatertight(const std::vector<Triangle>& ts) {
  std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> directed;
  for (const Triangle& t : ts) {
    for (int k = 0; k < 3; ++k) ++directed[{t.v[k], t.v[(k + 1) % 3]}];
  }
  int bad = 0;
  for (const auto& [edge, n] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (n != 1 || back == directed.end() || back->second != 1) ++bad;
  }
  EXPECT_EQ(bad, 0) << "of " << directed.size() << " directed edges";
}

// The volume enclosed (positive when the triangles face outwards), and the
// stored normals agree with the vertex order.
double Volume(const std::vector<Triangle>& ts) {
  long double v = 0;
  int disagreeing = 0;
  for (const Triangle& t : ts) {
    const auto& a = t.v[0];
    const auto& b = t.v[1];
    const auto& c = t.v[2];
    v += (static_cast<long double>(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
          static_cast<long double>(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
          static_cast<long double>(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
         6;
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double wx = c[0] - a[0], wy = c[1] - a[1], wz = c[2] - a[2];
    const double cross[3] = {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
    if (cross[0] * t.n[0] + cross[1] * t.n[1] + cross[2] * t.n[2] <= 0) ++disagreeing;
  }
  EXPECT_EQ(disagreeing, 0);
  return double(v);
}

PictureRaster Pixels(int width, int height, uint32_t (*colour)(int, int)) {
  PictureRaster p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.pixels.push_back(colour(x, y));
  }
  return p;
}

JobSettings Job(const std::string& dimension, const std::string& tool, const std::string& depth) {
  JobSettings job;
  job.decimalSeparator = '.';
  job.toolDiameter = tool;
  job.dimension = dimension;
  job.depthAtMaxBrightness = depth;
  job.depthOfCut = depth;
  job.workZ = "1";
  job.bottomLeftX = "2";
  job.bottomLeftY = "-3";
  return job;
}

// Simulated pieces of a few pictures, the solid of each whole and coarsened
// to few triangles: closed, facing out, over the preview's area from the
// stock's bottom up, holding the simulated volume within 1 %.
TEST(StlExport, SolidsOfSimulatedPiecesAreClosedAndHoldTheirVolume) {
  struct Case {
    const char* name;
    PictureRaster picture;
    JobSettings job;
  };
  JobSettings inches = Job("1.2", "0.125", "0.1");
  inches.inches = true;
  JobSettings ball = Job("9", "2", "2");
  ball.toolpath.cutter = CutterKind::Ball;
  ball.toolpath.stockThickness = "3.5";
  const Case cases[] = {
      {"gradient", Pixels(7, 5, [](int x, int y) { return MakeColour(x * 40, y * 60, 255); }), Job("8", "1", "1.5")},
      {"one pixel", Pixels(1, 1, [](int, int) { return MakeColour(200, 200, 200); }), Job("3", "1", "1")},
      {"stripes, inches", Pixels(6, 2, [](int x, int) { return x % 2 ? 0xFFFFFFu : 0x202020u; }), inches},
      {"ball cutter", Pixels(4, 4, [](int x, int y) { return (x + y) % 3 ? 0xFFFFFFu : 0u; }), ball},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewResult r = ComputePreview(c.job, c.picture, MachineLimits{});
    PieceSolid solid;
    solid.grid = r.grid;
    solid.depths = std::span<const float>(r.depths.data(), r.depths.size());
    solid.workZ = r.workZ;
    solid.bottomZ = StockBottomZ(c.job, r.workZ);
    EXPECT_EQ(r.workZ, 1.0);
    // The simulated volume: each sample's column from the bottom to the surface.
    long double simulated = 0;
    for (float d : r.depths) simulated += (r.workZ + d - solid.bottomZ) * r.grid.side * r.grid.side;
    for (uint64_t limit : {kMaxStlTriangles, uint64_t(300)}) {
      SCOPED_TRACE(limit);
      uint32_t count = 0;
      const std::vector<Triangle> ts = ParseStl(EncodeStl(solid, limit), count);
      EXPECT_EQ(count, PlanStl(r.grid, limit).triangles);
      EXPECT_LE(count, limit + 0u);
      if (limit == kMaxStlTriangles) EXPECT_EQ(PlanStl(r.grid, limit).block, 1);
      ExpectWatertight(ts);
      EXPECT_NEAR(Volume(ts), double(simulated), 0.01 * double(simulated));
      float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
      for (const Triangle& t : ts) {
        for (const auto& v : t.v) {
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
      }
      EXPECT_FLOAT_EQ(lo[0], float(r.grid.left));
      EXPECT_FLOAT_EQ(hi[0], float(r.grid.left + r.grid.columns * r.grid.side));
      EXPECT_FLOAT_EQ(hi[1], float(r.grid.top));
      EXPECT_FLOAT_EQ(lo[1], float(r.grid.top - r.grid.rows * r.grid.side));
      EXPECT_FLOAT_EQ(lo[2], float(solid.bottomZ));
      EXPECT_LE(hi[2], 1.0f);
    }
  }
}

// Grids of one sample or one row still make closed solids, of the volume
// worked out by hand.
TEST(StlExport, NarrowGridsMakeClosedSolids) {
  for (const auto& [columns, rows] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{5, 1}, std::pair{3, 2}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    SimulationGrid g;
    g.left = -1;
    g.top = 2;
    g.side = 0.5;
    g.columns = columns;
    g.rows = rows;
    const std::vector<float> depths(size_t(columns) * rows, -0.25f);
    PieceSolid solid{g, depths, 0.0, -1.0, false};
    uint32_t count = 0;
    const std::vector<Triangle> ts = ParseStl(EncodeStl(solid), count);
    ExpectWatertight(ts);
    // A flat top 0.75 above the bottom.
    EXPECT_NEAR(Volume(ts), columns * rows * 0.25 * 0.75, 1e-6);
  }
}

// ---- Heightmap ----

TEST(Heightmap, ValuesByHand) {
  // Work top at 1, 2 deep: 65535 at Z 1, 0 at Z -1, in proportion between.
  const struct {
    double z;
    uint16_t value;
  } cases[] = {{1, 65535}, {-1, 0}, {0, 32768}, {0.5, 49151}, {2, 65535}, {-3, 0}, {-0.9, 3277}};
  for (const auto& c : cases) EXPECT_EQ(HeightmapValue(c.z, 1, 2), c.value) << c.z;
  EXPECT_EQ(HeightmapValue(-5, 1, 0), 65535);
}

// Black, one third and full brightness of a 3 x 2 picture at 2 mm: 65535,
// 65535 (1 - 255/765) and 0, whatever the passes; with a stepover the map
// has one pixel per position.
TEST(Heightmap, OnePixelPerPositionOfTheLastPass) {
  const PictureRaster picture =
      Pixels(3, 2, [](int x, int y) {
        return y == 0 ? (x == 0 ? MakeColour(0, 0, 0) : x == 1 ? MakeColour(85, 0, 0) : MakeColour(255, 85, 0))
                      : MakeColour(255, 255, 255);
      });
  // Row 0: brightness 0, 85, 340; row 1: 765.
  JobSettings job = Job("10", "1", "2");
  // A depth of cut of 0.5 mm goes 191 units (of 2/765 mm) a pass: the last
  // of 4 passes stops at 764, one unit short of white.
  for (const auto& [doc, white] : {std::pair{"2", uint16_t(0)}, std::pair{"0.5", uint16_t(86)}}) {
    SCOPED_TRACE(doc);
    job.depthOfCut = doc;
    const auto piece = PlanPiece(job, picture);
    const Heightmap map = IntendedHeightmap(*piece);
    ASSERT_EQ(map.width, 3);
    ASSERT_EQ(map.height, 2);
    const std::vector<uint16_t> expected = {65535, 58253, 36408, white, white, white};
    EXPECT_EQ(map.values, expected);
    EXPECT_EQ(expected[1], std::lround(65535 * (1 - 85.0 / 765)));
    EXPECT_EQ(expected[2], std::lround(65535 * (1 - 340.0 / 765)));
  }
  // A stepover of 4.5 over 10 - 1 mm: 2 positions across, 1 down.
  job.toolpath.stepover = "4.5";
  const Heightmap map = IntendedHeightmap(*PlanPiece(job, picture));
  EXPECT_EQ(map.width, 2);
  EXPECT_EQ(map.height, 1);
}

// The 16-bit PNG reads back as the values written.
TEST(Heightmap, SixteenBitPngReadsBack) {
  const std::vector<uint16_t> values = {0, 1, 255, 256, 65535, 43690};
  const std::string bytes = EncodeGrey16Png(3, 2, values);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(bytes[24], 16) << "bit depth";
  EXPECT_EQ(bytes[25], 0) << "grey";
  image.format = PNG_FORMAT_LINEAR_Y;
  std::vector<uint16_t> read(6);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
  EXPECT_EQ(read, values);
}

// ---- Cut-out ----

// 10 x 6 pixels of 0.5 mm with a 2 mm cutter from (10, 20): the area is
// 7 x 5 mm; work top at 0, 2 mm deep, 3 mm stock.
ToolpathParameters Params() {
  ToolpathParameters p;
  p.width = 10;
  p.height = 6;
  p.stepPerPixel = 0.5;
  p.retractZ = 5;
  p.numbers.toolDiameter = 2;
  p.numbers.feedrate = 600;
  p.numbers.bottomLeftX = 10;
  p.numbers.bottomLeftY = 20;
  p.numbers.workZ = 0;
  p.numbers.depthAtMaxBrightness = 2;
  p.numbers.depthOfCut = 1.25;
  return p;
}

JobSettings CutOutJob() {
  JobSettings job;
  job.decimalSeparator = '.';
  job.depthAtMaxBrightness = "2";
  job.toolpath.stockThickness = "3";
  job.toolpath.cutOut = true;
  job.toolpath.cutOutDiameter = "3";
  job.toolpath.frame = "4";
  job.toolpath.tabs = "3";
  job.toolpath.tabWidth = "2.5";
  job.toolpath.tabHeight = "1";
  return job;
}

// The distance of a point from the rectangle (0 inside).
double Outside(const CutOutRectangle& r, double x, double y) {
  const double dx = std::max({r.left - x, 0.0, x - r.right}), dy = std::max({r.bottom - y, 0.0, y - r.top});
  return std::hypot(dx, dy);
}

TEST(CutOut, TheLoopKeepsTheCutterOnTheOutlineOutside) {
  const CutOutPlan plan = PlanCutOut(CutOutJob(), Params(), ReadCutOutValues(CutOutJob(), 2));
  // The area grown by the 4 mm frame.
  EXPECT_EQ(plan.area.left, 10);
  EXPECT_EQ(plan.area.right, 17);
  EXPECT_EQ(plan.area.bottom, 20);
  EXPECT_EQ(plan.area.top, 25);
  EXPECT_EQ(plan.outline.left, 6);
  EXPECT_EQ(plan.outline.right, 21);
  EXPECT_EQ(plan.outline.bottom, 16);
  EXPECT_EQ(plan.outline.top, 29);
  const double r = 1.5, bulge = r / std::cos(std::numbers::pi / 4 / kCornerSegments) - r;
  ASSERT_EQ(plan.loop.size(), size_t(4 * (kCornerSegments + 2) + 1));
  EXPECT_EQ(plan.loop.front().x, plan.loop.back().x);
  EXPECT_EQ(plan.loop.front().y, plan.loop.back().y);
  // Along every move, the cutter's centre stays between one radius from the
  // outline and the corners' bulge (plus the words' rounding) beyond.
  double least = 1e9, most = 0, signedArea = 0;
  for (size_t i = 0; i + 1 < plan.loop.size(); ++i) {
    const CutOutPoint a = plan.loop[i], b = plan.loop[i + 1];
    signedArea += a.x * b.y - b.x * a.y;
    for (int k = 0; k <= 64; ++k) {
      const double t = k / 64.0, d = Outside(plan.outline, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
      least = std::min(least, d);
      most = std::max(most, d);
    }
  }
  EXPECT_GE(least, r - 1e-12);
  EXPECT_LE(most, r + bulge + 1e-4);
  EXPECT_GT(signedArea, 0) << "counter-clockwise";
  // The loop's length: the sides and a circle (a hair longer for the polygon).
  const double sides = 2 * (15 + 13);
  EXPECT_GT(plan.length, sides + 2 * std::numbers::pi * r);
  EXPECT_LT(plan.length, sides + 2 * std::numbers::pi * r * 1.01);
}

TEST(CutOut, LevelsTabsAndProgram) {
  const JobSettings job = CutOutJob();
  const ToolpathParameters p = Params();
  const CutOutPlan plan = PlanCutOut(job, p, ReadCutOutValues(job, 2));
  // 3.2 mm in steps of 1.25: -1.25, -2.5, -3.2.
  EXPECT_EQ(plan.levels, (std::vector<double>{-1.25, -2.5, -3.2}));
  EXPECT_EQ(plan.bottomZ, -3);
  EXPECT_EQ(plan.tabZ, -2);
  ASSERT_EQ(plan.tabStretches.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(plan.tabStretches[i].first, (i + 0.5) * plan.length / 3 - 2.75, 1e-9);
    EXPECT_NEAR(plan.tabStretches[i].second, (i + 0.5) * plan.length / 3 + 2.75, 1e-9);
  }

  ProgramBuffer buffer;
  GCodeWriter writer(buffer);
  ToolpathOptionValues options;
  WriteCutOut(job, p, options, plan, writer);
  const std::string text = BufferText(buffer);
  EXPECT_EQ(text.find("(Lithophane Cut-Out Toolpath File."), 0u);
  EXPECT_NE(text.find("\r\nG17 G21 G90 G94\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nG0 Z5.0000\r\n(Move to start position)\r\nG0 X6.0000 Y14.5000\r\n"), std::string::npos) << text.substr(0, 800);
  EXPECT_EQ(text.substr(text.size() - 17), "G1 Z5.0000\r\nM30\r\n");
  // Walk the program: per level, the distance travelled at each Z.
  double x = 6, y = 14.5, z = 5;
  std::vector<std::map<double, double>> travelled;
  std::vector<int> tabsPerLevel;
  bool atTab = false;
  for (const std::string& line : ProgramLines(text)) {
    EXPECT_LE(line.size(), kMaxLineBytes);
    if (line.rfind("(Level ", 0) == 0) {
      travelled.emplace_back();
      tabsPerLevel.push_back(0);
    }
    if (line.rfind("G1 ", 0) != 0) continue;
    double nx = x, ny = y, nz = z;
    if (std::sscanf(line.c_str(), "G1 X%lf Y%lf", &nx, &ny) != 2) {
      ASSERT_EQ(std::sscanf(line.c_str(), "G1 Z%lf", &nz), 1) << line;
    }
    if (!travelled.empty() && nz == z) travelled.back()[z] += std::hypot(nx - x, ny - y);
    if (!travelled.empty() && nz == -2 && z < -2) {
      ++tabsPerLevel.back();
      atTab = true;
    }
    if (atTab && nz < -2) atTab = false;
    x = nx, y = ny, z = nz;
  }
  ASSERT_EQ(travelled.size(), 3u);
  EXPECT_EQ(tabsPerLevel, (std::vector<int>{0, 3, 3}));
  // Above the tabs the whole loop at the level; below them all but the
  // tabs' stretches, which the cutter crosses at the tabs' top.
  EXPECT_NEAR(travelled[0][-1.25], plan.length, 1e-3);
  for (int level : {1, 2}) {
    EXPECT_NEAR(travelled[level][-2], 3 * 5.5, 1e-3);
    EXPECT_NEAR(travelled[level][plan.levels[level]], plan.length - 3 * 5.5, 1e-3);
  }
}

TEST(CutOut, Refusals) {
  const struct {
    const char* what;
    void (*change)(JobSettings&, ToolpathParameters&);
    const char* refusal;
  } cases[] = {
      {"frame below 0", [](JobSettings& j, ToolpathParameters&) { j.toolpath.frame = "-1"; }, kFrameRefused},
      {"frame not a number", [](JobSettings& j, ToolpathParameters&) { j.toolpath.frame = "wide"; }, kFrameRefused},
      {"tabs not whole", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabs = "2.5"; }, kTabsRefused},
      {"tabs below 0", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabs = "-1"; }, kTabsRefused},
      {"too many tabs", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabs = "101"; }, kTabsRefused},
      {"tab width 0", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabWidth = "0"; }, kTabWidthRefused},
      {"tab height 0", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabHeight = "0"; }, kTabHeightRefused},
      {"tab as high as the stock", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabHeight = "3"; },
       kTabHeightRefused},
      {"diameter 0", [](JobSettings& j, ToolpathParameters&) { j.toolpath.cutOutDiameter = "0"; },
       kCutOutDiameterRefused},
      {"no default diameter", [](JobSettings& j, ToolpathParameters& p) {
         j.toolpath.cutOutDiameter.clear();
         p.numbers.toolDiameter = 0;
       },
       kCutOutDiameterRefused},
      {"stock too thin", [](JobSettings& j, ToolpathParameters&) { j.toolpath.stockThickness = "1"; },
       kStockThicknessRefused},
      {"tabs take the loop", [](JobSettings& j, ToolpathParameters&) { j.toolpath.tabs = "12"; }, kTabsDoNotFit},
      {"depth of cut too small", [](JobSettings&, ToolpathParameters& p) { p.numbers.depthOfCut = 1e-5; },
       kCutOutTooManyLevels},
      {"frame too wide for a word", [](JobSettings& j, ToolpathParameters&) { j.toolpath.frame = "1e16"; },
       kCutOutNumbersTooLarge},
  };
  for (const auto& c : cases) {
    JobSettings job = CutOutJob();
    ToolpathParameters p = Params();
    c.change(job, p);
    try {
      PlanCutOut(job, p, ReadCutOutValues(job, CutOutDefaultDiameter(job, p)));
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const RunRefusal& e) {
      EXPECT_STREQ(e.what(), c.refusal) << c.what;
    }
  }
  // No tabs is allowed; the defaults in inches.
  JobSettings job = CutOutJob();
  job.toolpath.tabs = "0";
  EXPECT_TRUE(PlanCutOut(job, Params(), ReadCutOutValues(job, 2)).tabStretches.empty());
  JobSettings inches;
  inches.inches = true;
  inches.depthAtMaxBrightness = "0.1";
  const CutOutValues v = ReadCutOutValues(inches, 0.125);
  EXPECT_EQ(v.frame, 0.2);
  EXPECT_EQ(v.tabs, 4);
  EXPECT_EQ(v.tabWidth, 0.2);
  EXPECT_EQ(v.tabHeight, 0.04);
  EXPECT_EQ(v.diameter, 0.125);
}

TEST(CutOut, FileName) {
  EXPECT_EQ(CutOutFileName("out.nc"), "out-cutout.nc");
  EXPECT_EQ(CutOutFileName("/a/b.c/piece.tap"), "/a/b.c/piece-cutout.tap");
  EXPECT_EQ(CutOutFileName("dir/piece"), "dir/piece-cutout");
  EXPECT_EQ(CutOutFileName("piece.v2.ngc"), "piece.v2-cutout.ngc");
}

// Without a diameter typed the cut-out takes the roughing cutter when there
// is one (the larger, stiffer end mill), else the tool.
TEST(CutOut, DefaultDiameterIsTheRoughingCuttersWhenRoughing) {
  JobSettings job = CutOutJob();
  const ToolpathParameters p = Params();
  EXPECT_EQ(CutOutDefaultDiameter(job, p), 2);
  job.toolpath.roughDiameter = "6";
  EXPECT_EQ(CutOutDefaultDiameter(job, p), 6);
  job.toolpath.roughDiameter = "six";
  EXPECT_THROW(CutOutDefaultDiameter(job, p), ToolpathOptionRefusal);
}

}  // namespace

namespace {

// The preview's picture with the cut-out around it: the piece as it was,
// the frame up to the outline, the slot a cutter wide beyond it, the tabs
// standing in the slot, the stock outside.
TEST(CutOut, FramedPictureShowsFrameSlotAndTabs) {
  SimulationGrid grid;
  grid.left = 0;
  grid.top = 10;
  grid.side = 1;
  grid.columns = 10;
  grid.rows = 10;
  GreyPicture piece;
  piece.width = piece.height = 10;
  piece.pixels.assign(100, 7);
  CutOutValues v;
  v.frame = 2;
  v.diameter = 2;
  v.tabWidth = 2;
  v.tabs = 0;
  const FrameGreys greys{50, 255, 120};
  const GreyPicture g = FramedPicture(piece, grid, CutOutLoop(GridArea(grid), v), greys);
  // A margin of the frame, the slot and 2 samples: 6 on each side.
  ASSERT_EQ(g.width, 22);
  ASSERT_EQ(g.height, 22);
  std::vector<uint8_t> row(g.pixels.begin() + 11 * 22, g.pixels.begin() + 12 * 22);
  EXPECT_EQ(row, (std::vector<uint8_t>{50, 50, 255, 255, 50, 50, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 50, 50, 255, 255, 50,
                                       50}));
  // Four tabs: some of the slot stands.
  v.tabs = 4;
  const GreyPicture t = FramedPicture(piece, grid, CutOutLoop(GridArea(grid), v), greys);
  EXPECT_GT(std::count(t.pixels.begin(), t.pixels.end(), 120), 4 * 2);
  EXPECT_EQ(std::count(t.pixels.begin(), t.pixels.end(), 7), 100);
}

}  // namespace
