// The raster passes against a plain reading of the rules: every visit
// compares the stored doubles of X, Y and Z with the previous visit's, and
// lines are built as strings. Pictures and settings are varied to reach the
// corners (black runs, one row or column, no step, a negative step, no
// clearance, many passes).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/raster.h"
#include "toolpath/raster_internal.h"
#include "toolpath/toolpath_parameters.h"

using namespace litho;

namespace {

std::string N4(double v) { return FormatFixed(v, 4, '.'); }

std::string ReferencePasses(const PictureRaster& pic, const ToolpathParameters& p, bool rapid) {
  std::string out;
  auto line = [&](const std::string& l) { out += l + "\r\n"; };
  double lastX = p.originX, lastY = p.topY, lastZ = p.retractZ;
  bool pending = false, firstRow = true;
  auto flush = [&] {
    if (!pending) return;
    pending = false;
    line((lastZ == p.clearanceZ && rapid ? "G0 X" : "G1 X") + N4(lastX));
  };
  auto visit = [&](int x, int y, int64_t pass) {
    const double X = StoreDouble(Extended(x) * p.stepPerPixel + p.originX);
    const double Y = StoreDouble(Extended(p.topY) - Extended(y) * p.stepPerPixel);
    int64_t b = PixelBrightness(pic.At(x, y));
    b = std::min(b, DepthLimit(pass, p.unitsPerPass));
    const double Z = b == 0 ? p.clearanceZ : StoreDouble(Extended(b) * p.depthPerUnit + p.numbers.workZ);
    std::string l = "G1 ";
    if (X != lastX) {
      if (Y != lastY || Z != lastZ) {
        flush();
        l += "X" + N4(X) + " ";
      } else {
        pending = true;
      }
    }
    if (Y != lastY) flush(), l += "Y" + N4(Y) + " ";
    if (Z != lastZ) flush(), l += "Z" + N4(Z) + " ";
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (!pending && l != "G1") line(l);
    lastX = X, lastY = Y, lastZ = Z;
  };
  for (int64_t pass = 0; pass < p.passCount; ++pass) {
    for (int y = 0; y < pic.height;) {
      for (int x = 0; x < pic.width; ++x) visit(x, y, pass);
      flush();
      if (firstRow) {
        line("(Up to full feed speed now the first row is finished)");
        line("F" + FormatFixed(p.numbers.feedrate, 2, '.'));
        firstRow = false;
      }
      if (++y < pic.height) {
        for (int x = pic.width - 1; x >= 0; --x) visit(x, y, pass);
        flush();
        ++y;
      }
    }
    if (pass < p.passCount - 1) {
      lastX = p.originX, lastY = p.topY, lastZ = p.retractZ;
      line("(Go back to beginning for next pass)");
      line("G1 Z" + N4(p.retractZ));
      line("G0 X" + N4(p.originX) + " Y" + N4(p.topY));
    }
  }
  line("(Retract tool at feed speed and finish)");
  line("G1 Z" + N4(p.retractZ));
  line("M30");
  return out;
}

std::string EnginePasses(const PictureRaster& pic, const ToolpathParameters& p, bool rapid, bool general) {
  BrightnessRaster brightness;
  SurveyBrightness(pic, brightness);
  ProgramBuffer buffer;
  GCodeWriter writer(buffer);
  litho::testing::RecordingFront front;
  if (general) {
    WriteRasterPassesByGeneralPath(brightness, p, rapid, writer, front);
  } else {
    WriteRasterPasses(brightness, p, rapid, writer, front);
  }
  std::string out;
  for (std::string_view b : buffer.Blocks()) out += b;
  return out;
}

// Few distinct levels and long black runs, so equal depths and rapid moves
// both occur often.
PictureRaster RandomPicture(int width, int height, uint32_t seed) {
  PictureRaster pic;
  pic.width = width;
  pic.height = height;
  const uint32_t palette[] = {MakeColour(0, 0, 0), MakeColour(0, 0, 0), MakeColour(1, 0, 0),
                              MakeColour(255, 255, 255), MakeColour(100, 100, 100), MakeColour(200, 10, 3),
                              MakeColour(0, 0, 2)};
  uint32_t colour = palette[0];
  for (int i = 0; i < width * height; ++i) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 3 == 0) colour = palette[(seed >> 20) % 7];
    pic.pixels.push_back(colour);
  }
  return pic;
}

struct RasterCase {
  const char* name;
  int width, height;
  const char* dimension;
  const char* tool;
  const char* clearance;
  const char* depth;
  const char* cut;
  bool rapid;
  const char* workZ = "0";
};

TEST(RasterPasses, MatchTheRulesVisitByVisit) {
  const RasterCase cases[] = {
      {"defaults", 17, 9, "100", "3", "1", "2.5", "2.5", true},
      {"three passes without rapid", 12, 7, "100", "3", "1", "2.5", "1", false},
      {"one column", 1, 6, "100", "3", "1", "2.5", "1.5", true},
      {"one row", 9, 1, "100", "3", "1", "2.5", "1.5", true},
      {"no step", 5, 4, "3", "3", "1", "2.5", "1", true},
      {"negative step", 6, 5, "2", "3", "1", "2.5", "2.5", true},
      {"no clearance", 8, 6, "100", "3", "0", "2.5", "2.5", true},
      // Level 1 lies 5e-17 below the work's top, which rounds to the top itself.
      {"clearance equal to a depth", 8, 6, "100", "3", "0", "3.825e-14", "3.825e-14", true, "1"},
      {"depth of cut below one unit", 6, 4, "100", "3", "1", "2.5", "0.001", true},
      {"tiny step", 7, 5, "1e-13", "0", "1", "2.5", "2.5", true},
  };
  for (const RasterCase& c : cases) {
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      const PictureRaster pic = RandomPicture(c.width, c.height, seed * 7919u);
      BrightnessRaster brightness;
      const int maxBrightness = SurveyBrightness(pic, brightness);
      if (maxBrightness == 0) continue;
      JobSettings job;
      job.dimension = c.dimension;
      job.toolDiameter = c.tool;
      job.clearance = c.clearance;
      job.workZ = c.workZ;
      job.depthAtMaxBrightness = c.depth;
      job.depthOfCut = c.cut;
      const ToolpathParameters p = DeriveParameters(job, c.width, c.height, maxBrightness);
      const std::string expected = ReferencePasses(pic, p, c.rapid);
      EXPECT_EQ(EnginePasses(pic, p, c.rapid, false), expected) << c.name << ", seed " << seed;
      EXPECT_EQ(EnginePasses(pic, p, c.rapid, true), expected) << c.name << ", seed " << seed << " (general path)";
    }
  }
}

}  // namespace
