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
#include "gcode/gcode_writer.h"
#include "toolpath/raster.h"
#include "toolpath/raster_internal.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using litho::testing::BufferText;
using litho::testing::ForEachRasterSample;
using litho::testing::RasterSample;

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
  ProgramParts(writer).Closing(p);
  return BufferText(buffer);
}

TEST(RasterPasses, MatchTheRulesVisitByVisit) {
  ForEachRasterSample(5, [](const RasterSample& s) {
    const std::string expected = ReferencePasses(s.picture, s.parameters, s.c.rapid);
    EXPECT_EQ(EnginePasses(s.picture, s.parameters, s.c.rapid, false), expected) << s.c.name << ", seed " << s.seed;
    EXPECT_EQ(EnginePasses(s.picture, s.parameters, s.c.rapid, true), expected)
        << s.c.name << ", seed " << s.seed << " (general path)";
  });
}

}  // namespace
