// The finishing direction: columns along Y, and the rows along X followed by
// one more pass along Y, against programs worked out by hand.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_line.h"
#include "gcode/gcode_writer.h"
#include "preview/preview.h"
#include "toolpath/raster.h"
#include "toolpath/surface_raster.h"
#include "base/checked_math.h"

using namespace litho;
using namespace litho::testing;

namespace {

uint32_t Grey(int v) { return MakeColour(uint8_t(v), uint8_t(v), uint8_t(v)); }

// The header of the jobs below: `size` the picture's line, `scanned` and
// `overall` its sizes, `options` the option lines.
std::vector<std::string> Header(const char* size, const char* scanned, const char* overall,
                                const std::vector<std::string>& options) {
  std::vector<std::string> lines = {
      "(Lithophane Toolpath File.)",
      "(Toolpath Creation Program Lithophane G-code Generator 2026)",
      "(Z at top of Work = 0)",
      "(Cutter Diameter = 1 mm )",
      "(Feedrate = 800 mm/min )",
      "(Picture Bottom Left Corner = X10 Y20 mm )",
      "(Tool Clearance above work for Black areas is 1 mm )",
      size,
      scanned,
      overall,
      "(Step Per Pixel = 2.0000 mm )",
      "(Max Plunge depth = 3 mm )"};
  lines.insert(lines.end(), options.begin(), options.end());
  for (const char* line : {"(XY Plane, Metric, Absolute distance mode, mm/min feedrate)", "G17 G21 G90 G94",
                           "(Tool 0, Spindle 1000 rpm. Edit if needed.)", "T0 S1000", "(Move to retract plane)",
                           "G0 Z10.0000", "(Move to start position)", "G0 X10.5000 Y" /* the top row's */}) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FinishDirectionTest : public RunTest {
 protected:
  FinishDirectionTest() {
    // A step of 2 mm, the positions' X and Y from the corner at X10 Y20.
    job.toolDiameter = "1";
    job.bottomLeftX = "10";
    job.bottomLeftY = "20";
    job.depthAtMaxBrightness = "3";
  }
};

// 4 x 3 pixels, two passes (382 and 764 brightness units: white at
// -1.4980, then -2.9961; grey 100 at -1.1765, grey 60 at -0.7059; black at
// the clearance, Z1). Columns X10.5 to 16.5, rows Y26.5 (top) to 22.5.
PictureRaster FourByThree() {
  return Picture({{Grey(0), Grey(255), Grey(255), Grey(0)},
                  {Grey(0), Grey(255), Grey(100), Grey(100)},
                  {Grey(255), Grey(60), Grey(100), Grey(0)}});
}

// One pass along Y over the 4 x 3 picture, white at `white`: down the first
// column (the black run held back, then a rapid move), up the second, down
// the third and up the fourth, each column's run at one Z merged.
std::vector<std::string> ColumnsOfFourByThree(const std::string& white, bool firstColumnOfProgram) {
  std::vector<std::string> lines = {"G1 Z1.0000", "G0 Y24.5000", "G1 Y22.5000 Z" + white};
  if (firstColumnOfProgram) {
    lines.insert(lines.end(), {"(Up to full feed speed now the first column is finished)", "F800.00"});
  }
  lines.insert(lines.end(), {"G1 X12.5000 Z-0.7059", "G1 Y24.5000 Z" + white, "G1 Y26.5000",  // up
                             "G1 X14.5000", "G1 Y24.5000 Z-1.1765", "G1 Y22.5000",            // down
                             "G1 X16.5000 Z1.0000", "G1 Y24.5000 Z-1.1765", "G1 Y26.5000 Z1.0000"});
  return lines;
}

const std::vector<std::string> kNextPass = {"(Go back to beginning for next pass)", "G1 Z10.0000",
                                            "G0 X10.5000 Y26.5000"};
const std::vector<std::string> kClosing = {"(Retract tool at feed speed and finish)", "G1 Z10.0000", "M30"};

TEST_F(FinishDirectionTest, AlongYTheColumnsAreVisitedAsTheRowsAre) {
  job.dimension = "9";
  job.depthOfCut = "1.5";
  job.toolpath.finish = FinishDirection::Y;
  std::vector<std::string> expected =
      Header("(Picture Size = 4W, 3H Pixels)", "(Picture Size scanned by cutter= 8.0000W, 6.0000H mm )",
             "(Picture Size o/a inc. cutter \xD8= 9.0000W, 7.0000H mm )", {"(Finished along Y, column by column)"});
  expected.back() += "26.5000";
  expected.insert(expected.end(), {"(Half speed feed for first line as it's being plunged)", "F400.00"});
  expected = Joined(expected, ColumnsOfFourByThree("-1.4980", true));
  expected = Joined(expected, kNextPass);
  expected = Joined(expected, ColumnsOfFourByThree("-2.9961", false));
  expected = Joined(expected, kClosing);
  EXPECT_EQ(RunLines(FourByThree()), expected);
}

TEST_F(FinishDirectionTest, AlongXThenYAddsOnePassAlongYOverTheFinalSurface) {
  job.dimension = "9";
  job.depthOfCut = "1.5";
  const std::vector<std::string> alongX = RunLines(FourByThree());
  ASSERT_GT(alongX.size(), 30u);
  ASSERT_EQ(std::vector<std::string>(alongX.end() - 3, alongX.end()), kClosing);
  job.toolpath.finish = FinishDirection::XY;
  // The program along X with the header's line, then the return and the
  // pass along Y at the last pass's depths (at full feed already).
  std::vector<std::string> expected(alongX.begin(), alongX.end() - 3);
  expected.insert(expected.begin() + 12, "(Finished along X, then one more pass along Y at the final depth)");
  expected = Joined(expected, kNextPass);
  expected.push_back("(One more pass along Y over the final surface)");
  expected = Joined(expected, ColumnsOfFourByThree("-2.9961", false));
  expected = Joined(expected, kClosing);
  EXPECT_EQ(RunLines(FourByThree()), expected);
}

// 3 x 2 pixels under a flat end mill of 1 mm, positions 2 mm apart: each
// position's Z is its own pixel's (the cutter reaches no other), and a move
// that would cut into the pixel it leaves or enters (the flat bottom lies
// over it for half a millimetre from the position) first goes to the edge
// of that pixel's reach at its Z, rounded up to the 4 decimals. Black is the
// work's top, 0 (its position at the clearance, 1); white -3, grey 100
// -1.1765 (-1.17647), grey 200 -2.3529 (-2.35294), grey 50 -0.5882.
TEST_F(FinishDirectionTest, UnderAFlatCutterNoMoveCutsIntoAPixelItPasses) {
  job.dimension = "7";
  job.depthOfCut = "3";
  job.toolpath.cutter = CutterKind::Flat;
  const PictureRaster picture = Picture({{Grey(0), Grey(100), Grey(255)}, {Grey(255), Grey(200), Grey(50)}});
  const std::vector<std::string> head = {"(Half speed feed for first line as it's being plunged)", "F400.00"};
  // Down the first column: the black pixel's reach ends at Y24.0, where the
  // chord is at 0, its Z. Along the bottom into the second column: grey 200
  // comes within reach at X12.0. Up the second column: grey 100 at Y24.0.
  // Along the top: grey 100 leaves the reach at X13.0. Down the third
  // column: grey 50 comes within reach at Y23.0.
  const std::vector<std::string> columns = {
      "G1 Y22.5000 Z-3.0000", "G1 X12.0000 Z-2.3529", "G1 X12.5000 Z-2.3529", "G1 Y24.0000 Z-1.1764",
      "G1 Y24.5000 Z-1.1765", "G1 X13.0000 Z-1.1764", "G1 X14.5000 Z-3.0000", "G1 Y23.0000 Z-0.5882",
      "G1 Y22.5000 Z-0.5882"};
  const std::vector<std::string> feed = {"(Up to full feed speed now the first column is finished)", "F800.00"};
  const auto header = [&](const std::vector<std::string>& options) {
    std::vector<std::string> lines =
        Header("(Picture Size = 3W, 2H Pixels)", "(Picture Size scanned by cutter= 6.0000W, 4.0000H mm )",
               "(Picture Size o/a inc. cutter \xD8= 7.0000W, 5.0000H mm )", options);
    lines.back() += "24.5000";
    return Joined(lines, head);
  };

  job.toolpath.finish = FinishDirection::Y;
  std::vector<std::string> expected =
      header({"(Compensated for a Flat End Cutter)", "(Finished along Y, column by column)"});
  expected.push_back("G1 Z1.0000");
  expected.push_back(columns[0]);
  expected = Joined(expected, feed);
  expected.insert(expected.end(), columns.begin() + 1, columns.end());
  expected = Joined(expected, kClosing);
  EXPECT_EQ(RunLines(picture), expected);

  // Along X: the same moves turned (grey 50 leaves the reach at X14.0 and
  // grey 200 at X12.0 on the way back), then the columns once more.
  job.toolpath.finish = FinishDirection::XY;
  expected = header({"(Compensated for a Flat End Cutter)",
                     "(Finished along X, then one more pass along Y at the final depth)"});
  expected.insert(expected.end(), {"G1 Z1.0000", "G1 X12.5000 Z-1.1765", "G1 X13.0000 Z-1.1764", "G1 X14.5000 Z-3.0000",
                                   "(Up to full feed speed now the first row is finished)", "F800.00",
                                   "G1 Y23.0000 Z-0.5882", "G1 Y22.5000 Z-0.5882", "G1 X14.0000 Z-0.5882",
                                   "G1 X12.5000 Z-2.3529", "G1 X12.0000 Z-2.3529", "G1 X10.5000 Z-3.0000"});
  expected = Joined(expected, {"(Go back to beginning for next pass)", "G1 Z10.0000", "G0 X10.5000 Y24.5000",
                               "(One more pass along Y over the final surface)", "G1 Z1.0000"});
  expected = Joined(expected, columns);
  expected = Joined(expected, kClosing);
  EXPECT_EQ(RunLines(picture), expected);
}

// Every corner of the raster passes (passes, rapid moves or none, one row,
// one column, no step, a negative step, ...): along Y the program is the
// basic program of the picture turned about its diagonal, with its size
// given by the height, so that the step stays, each word of a row's Y
// standing for the word of the turned picture's column's X and the other
// way round.
TEST(FinishAlongY, TheColumnsAreTheRowsOfTheTurnedPictureInEveryRasterCase) {
  ForEachRasterSample(3, [](const RasterSample& s) {
    const int w = s.brightness.width, h = s.brightness.height;
    BrightnessRaster turned;
    turned.width = h;
    turned.height = w;
    turned.values.resize(s.brightness.values.size());
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) turned.values[size_t(c) * h + r] = s.brightness.values[size_t(r) * w + c];
    }
    JobSettings job;
    job.dimension = s.c.dimension;
    job.toolDiameter = s.c.tool;
    job.clearance = s.c.clearance;
    job.workZ = s.c.workZ;
    job.depthAtMaxBrightness = s.c.depth;
    job.depthOfCut = s.c.cut;
    job.widthSpecified = false;
    const ToolpathParameters& p = s.parameters;
    const ToolpathParameters t = DeriveParameters(job, h, w, p.maxBrightness);
    ASSERT_EQ(t.stepPerPixel, p.stepPerPixel) << s.c.name;

    RecordingFront front;
    ProgramBuffer columns, rows;
    GCodeWriter columnsWriter(columns), rowsWriter(rows);
    ToolpathOptionValues alongY;
    alongY.finish = FinishDirection::Y;
    WriteSurfacePasses(s.brightness, p, alongY, s.c.rapid, columnsWriter, front);
    WriteRasterPasses(turned, t, s.c.rapid, rowsWriter, front);

    // The words of row r's Y and column c's X, and those of the turned
    // picture that stand for them.
    std::map<std::string, std::string> word;
    auto pair = [&](char axis, double v, char turnedAxis, double tv) {
      const std::string from = GCodeWriter::MakeAxisWord(axis, v).text, to = GCodeWriter::MakeAxisWord(turnedAxis, tv).text;
      const auto [at, added] = word.emplace(from, to);
      ASSERT_EQ(at->second, to) << s.c.name << ": " << from;
    };
    for (int r = 0; r < h; ++r) {
      pair('Y', StoreDouble(Extended(p.topY) - Extended(r) * p.stepPerPixel), 'X',
           StoreDouble(Extended(r) * t.stepPerPixel + t.originX));
    }
    for (int c = 0; c < w; ++c) {
      pair('X', StoreDouble(Extended(c) * p.stepPerPixel + p.originX), 'Y',
           StoreDouble(Extended(t.topY) - Extended(c) * t.stepPerPixel));
    }
    std::vector<std::string> reflected;
    for (std::string line : ProgramLines(BufferText(columns))) {
      if (line == "(Up to full feed speed now the first column is finished)") {
        line = "(Up to full feed speed now the first row is finished)";
      } else if (line.rfind("G", 0) == 0) {
        // "G1 X.. Y.. Z..": the words turned, X before Y.
        std::string x, y, z;
        for (size_t at = 2; at < line.size();) {
          const size_t next = std::min(line.find(' ', at + 1), line.size());
          const std::string w = line.substr(at, next - at);
          const auto found = word.find(w);
          if (w[1] == 'Z') z = w;
          else if (found == word.end()) ADD_FAILURE() << s.c.name << ": " << line;
          else (w[1] == 'X' ? y : x) = found->second;
          at = next;
        }
        line = line.substr(0, 2) + x + y + z;
      }
      reflected.push_back(line);
    }
    EXPECT_EQ(reflected, ProgramLines(BufferText(rows))) << s.c.name << ", seed " << s.seed;
  });
}

// Along Y over a square picture the cutter makes the moves it makes along X
// over the picture turned about its diagonal, position (r, c) standing
// where (c, r) stands: the program is the other's, each point reflected
// (X' = X0 + (Y1 - Y), Y' = Y1 - (X - X0), with X0 the left column and Y1
// the top row), and the preview cuts the piece the other's preview cuts,
// turned.
TEST_F(FinishDirectionTest, TheColumnsAreTheRowsOfTheTurnedPictureReflected) {
  job.dimension = "40";
  job.toolDiameter = "6";
  job.depthOfCut = "1";
  job.toolpath.cutter = CutterKind::Ball;
  const int n = 16;
  const PictureRaster picture = FewLevelsPicture(n, n, 23);
  PictureRaster turned = picture;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) turned.pixels[size_t(r) * n + c] = picture.pixels[size_t(c) * n + r];
  }
  const std::vector<std::string> rows = RunLines(turned);
  const PreviewResult alongX = ComputePreview(job, turned, MachineLimits{});
  job.toolpath.finish = FinishDirection::Y;
  const std::vector<std::string> columns = RunLines(picture);
  const PreviewResult alongY = ComputePreview(job, picture, MachineLimits{});

  ASSERT_EQ(columns.size(), rows.size() + 1);
  ASSERT_EQ(rows[20], "G0 X13.0000 Y57.0000");  // X0 and Y1
  const double x0 = 13, y1 = 57;
  std::vector<std::string> reflected;
  for (const std::string& line : columns) {
    if (line == "(Finished along Y, column by column)") continue;
    const GCodeLine g = ReadGCodeLine(line);
    if (line.rfind("G", 0) != 0 || !(g.hasAxis[0] || g.hasAxis[1])) {
      reflected.push_back(line == "(Up to full feed speed now the first column is finished)"
                              ? "(Up to full feed speed now the first row is finished)"
                              : line);
      continue;
    }
    std::string words = line.substr(0, 2);
    if (g.hasAxis[1]) words += GCodeWriter::MakeAxisWord('X', x0 + (y1 - g.axis[1])).text;
    if (g.hasAxis[0]) words += GCodeWriter::MakeAxisWord('Y', y1 - (g.axis[0] - x0)).text;
    if (g.hasAxis[2]) words += GCodeWriter::MakeAxisWord('Z', g.axis[2]).text;
    reflected.push_back(words);
  }
  EXPECT_EQ(reflected, rows);

  const GreyPicture& a = alongY.backlit;
  const GreyPicture& b = alongX.backlit;
  ASSERT_EQ(a.width, a.height);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int differ = 0;
  for (int r = 0; r < a.height; ++r) {
    for (int c = 0; c < a.width; ++c) differ += a.pixels[size_t(r) * a.width + c] != b.pixels[size_t(c) * a.width + r];
  }
  EXPECT_EQ(differ, 0);
  // The same moves, timed at other places (the planner counts steps).
  EXPECT_NEAR(alongY.time.seconds, alongX.time.seconds, 1e-3 * alongX.time.seconds);

  // Along X then Y: the passes along X, then one more over the surface.
  job.toolpath.finish = FinishDirection::XY;
  const PreviewResult both = ComputePreview(job, picture, MachineLimits{});
  job.toolpath.finish = FinishDirection::X;
  const PreviewResult alongRows = ComputePreview(job, picture, MachineLimits{});
  EXPECT_EQ(both.time.passes, alongRows.time.passes + 1);
  EXPECT_GT(both.time.seconds, alongRows.time.seconds);
}

}  // namespace
