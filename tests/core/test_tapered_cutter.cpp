// The tapered ball-nose cutter's profile and its closed forms, the stepover
// from a scallop height, and both as a run writes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "cutter/compensation.h"
#include "cutter/cutter.h"
#include "cutter/swept_moves.h"
#include "parameters/option_values.h"

using namespace litho;
using namespace litho::testing;

namespace {

constexpr double kPi = 3.14159265358979323846;

CutterProfile Tapered(double shank, double tip, double angle) {
  CutterProfile c;
  c.kind = CutterKind::Tapered;
  c.radius = shank;
  c.tipRadius = tip;
  c.taperAngle = angle;
  return c;
}

// The ball up to R cos A, then the cone tangent to it: no step, no kink,
// never falling, in doubles too; and the heights a machinist checks.
TEST(TaperedCutter, TheProfileIsTheBallThenItsTangentCone) {
  for (const double angle : {1.5, 6.2, 20.0, 44.9}) {
    for (const double tip : {0.05, 0.25, 1.0}) {
      const CutterProfile c = Tapered(3.175 / 2, tip, angle);
      const double a = angle * kPi / 180, t = tip * std::cos(a);
      EXPECT_EQ(c.Height(0), 0);
      EXPECT_NEAR(c.Height(t), tip * (1 - std::sin(a)), 1e-14) << tip << " " << angle;
      // The ball below the tangent point, the cone beyond it.
      EXPECT_NEAR(c.Height(0.5 * t), tip - std::sqrt(tip * tip - 0.25 * t * t), 1e-15);
      EXPECT_NEAR(c.Height(c.radius), tip * (1 - std::sin(a)) + (c.radius - t) / std::tan(a), 1e-12);
      // Continuous, and its slope 1 / tan A on both sides of the tangent point.
      const double e = 1e-7 * tip;
      EXPECT_GE(c.Height(std::nextafter(t, INFINITY)), c.Height(t)) << tip << " " << angle;
      EXPECT_LE(c.Height(std::nextafter(t, INFINITY)), c.Height(t) + 1e-13) << tip << " " << angle;
      EXPECT_NEAR((c.Height(t + e) - c.Height(t)) / e, 1 / std::tan(a), 1e-4 / std::tan(a));
      EXPECT_NEAR((c.Height(t) - c.Height(t - e)) / e, 1 / std::tan(a), 1e-4 / std::tan(a));
      double last = 0;
      for (int i = 0; i <= 20000; ++i) {
        const double d = c.radius * i / 20000;
        ASSERT_GE(c.Height(d), last) << tip << " " << angle << " at " << d;
        last = c.Height(d);
      }
    }
  }
}

// slope v + h(sqrt(v^2 + across^2)) sampled densely: its least on [v0, v1].
double LeastSampled(const CutterProfile& c, double slope, double across, double v0, double v1) {
  double least = INFINITY;
  for (int i = 0; i <= 200000; ++i) {
    const double v = v0 + (v1 - v0) * i / 200000;
    least = std::min(least, slope * v + c.Height(std::min(c.radius, std::hypot(v, across))));
  }
  return least;
}

// The closed forms stand in for a search: the least along a line is found
// on the ball, on the cone or at an end, and the gentle stretch holds no
// bend sharper than asked.
TEST(TaperedCutter, ClosedFormsAgreeWithSampling) {
  const CutterProfile c = Tapered(1.5, 0.25, 6.2);
  const double tangent = 0.25 * std::cos(6.2 * kPi / 180);
  for (const double across : {0.0, 0.1, 0.2, tangent, 0.3, 1.0}) {
    const double reach = std::sqrt(c.radius * c.radius - across * across);
    for (const double slope : {0.0, 0.05, -0.4, 1.5, -5.0, 9.1, -9.3, 30.0}) {
      const double v = c.LowestAlongLine(slope, across, -reach, reach);
      const double got = slope * v + c.Height(std::min(c.radius, std::hypot(v, across)));
      EXPECT_LE(got, LeastSampled(c, slope, across, -reach, reach) + 1e-12)
          << "across " << across << ", slope " << slope;
    }
    for (const double limit : {0.5, 4.0, 40.0, 4000.0}) {
      const double half = c.GentleHalfWidth(across, limit);
      if (!(half > 0)) continue;
      const double end = std::min(half, reach - 1e-6);
      const double e = 1e-5;
      for (int i = 0; i <= 400; ++i) {
        const double v = -end + 2 * end * i / 400;
        if (std::fabs(v) + e > end) continue;
        auto f = [&](double u) { return c.Height(std::hypot(u, across)); };
        const double second = (f(v + e) - 2 * f(v) + f(v - e)) / (e * e);
        EXPECT_LE(second, limit * (1 + 1e-3) + 1e-3) << "across " << across << ", limit " << limit << ", v " << v;
      }
    }
  }
}

// The run looks at a tapered cutter only as far out as its cone takes to
// rise above the depth: the compensation and the moves' points come out
// the same as with the whole shank, over a rough surface and a smooth one.
TEST(TaperedCutter, LookingNoFurtherThanTheConeRisesAboveTheDepthChangesNothing) {
  const int w = 60, h = 41;
  const double depth = 2.5, step = 0.1;
  std::vector<double> rough(size_t(w) * h), smooth(size_t(w) * h);
  uint32_t seed = 11;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const size_t i = size_t(y) * w + x;
      rough[i] = (seed >> 24) % 5 == 0 ? 0.0 : -depth * double(seed >> 22) / 1023.0;
      smooth[i] = -depth * (0.5 + 0.5 * std::sin(0.3 * x) * std::cos(0.2 * y));
    }
  }
  const CutterProfile whole = Tapered(3.175 / 2, 0.25, 6.2);
  CutterProfile near = whole;
  near.radius = whole.ReachOver(depth * (1 + 1e-6) + 1e-3);
  EXPECT_LT(near.radius, 0.6);  // 0.2485 + (2.5 - 0.223) tan 6.2 is 0.496
  EXPECT_GT(whole.Height(near.radius), depth);
  EXPECT_EQ(Tapered(0.4, 0.25, 6.2).ReachOver(depth), 0.4);  // a cone that never rises so far
  for (const std::vector<double>* intended : {&rough, &smooth}) {
    const LargeVector<double> a = CompensateSurface(*intended, w, h, whole, step);
    const LargeVector<double> b = CompensateSurface(*intended, w, h, near, step);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    const SweptMoves::Layout layout{1, 10, step};
    const SweptMoves sa(*intended, w, h, layout, whole, 5e-4), sb(*intended, w, h, layout, near, 5e-4);
    int added = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        std::vector<MovePoint> pa, pb;
        if (x + 1 < w) {
          sa.AlongRow(y, 1 + x * step, a[i], 1 + (x + 1) * step, a[i + 1], pa);
          sb.AlongRow(y, 1 + x * step, a[i], 1 + (x + 1) * step, a[i + 1], pb);
        }
        if (y + 1 < h) {
          sa.AlongColumn(x, 10 - y * step, a[i], 10 - (y + 1) * step, a[i + w], pa);
          sb.AlongColumn(x, 10 - y * step, a[i], 10 - (y + 1) * step, a[i + w], pb);
        }
        ASSERT_EQ(pa.size(), pb.size()) << x << ", " << y;
        for (size_t k = 0; k < pa.size(); ++k) {
          EXPECT_EQ(pa[k].along, pb[k].along);
          EXPECT_EQ(pa[k].z, pb[k].z);
        }
        added += int(pa.size());
      }
    }
    if (intended == &rough) EXPECT_GT(added, 0);
  }
}

// The stepover a scallop height gives, and the refusals, as a run reads
// them (millimetres).
TEST(ScallopStepover, ByTheCuttersShape) {
  struct Case {
    const char* name;
    CutterChoice cutter;
    const char* tool;
    const char* scallop;
    double stepover;        // when not refused
    const char* refusal;    // nullptr: accepted
    const char* tip = "0.25";
    const char* angle = "6.2";
  };
  const double tan45 = std::tan(kPi / 4);
  const Case cases[] = {
      {"ball", CutterKind::Ball, "3", "0.01", 2 * std::sqrt(2 * 1.5 * 0.01 - 0.0001), nullptr},
      {"ball, comma", CutterKind::Ball, "3", "0,01", 2 * std::sqrt(2 * 1.5 * 0.01 - 0.0001), nullptr},
      {"tapered: its tip", CutterKind::Tapered, "3,175", "0.005", 2 * std::sqrt(2 * 0.25 * 0.005 - 0.000025), nullptr},
      {"V 90", CutterKind::Vee, "3", "0.1", 2 * 0.1 * tan45, nullptr, "", "90"},
      {"V 30", CutterKind::Vee, "3", "0.1", 2 * 0.1 * std::tan(kPi / 12), nullptr, "", "30"},
      {"ball, at its radius", CutterKind::Ball, "3", "1.5", 0, kScallopBallRefused},
      {"tapered, at its tip", CutterKind::Tapered, "3,175", "0.25", 0, kScallopBallRefused},
      {"V, a tool's width apart", CutterKind::Vee, "3", "1.5", 0, kScallopVeeRefused, "", "90"},
      {"flat", CutterKind::Flat, "3", "0.01", 0, kScallopCutterRefused},
      {"no cutter", std::nullopt, "3", "0.01", 0, kScallopCutterRefused},
      {"zero", CutterKind::Ball, "3", "0", 0, kScallopRefused},
      {"negative", CutterKind::Ball, "3", "-0.01", 0, kScallopRefused},
      {"not a number", CutterKind::Ball, "3", "fine", 0, kScallopRefused},
  };
  for (const Case& k : cases) {
    JobSettings job;
    job.decimalSeparator = ',';  // the tool diameters are typed with it, the other texts may take a point
    job.toolDiameter = k.tool;
    job.toolpath.cutter = k.cutter;
    job.toolpath.scallop = k.scallop;
    job.toolpath.stepover = "7";  // not read: the scallop height gives the stepover
    job.toolpath.tipRadius = k.tip;
    job.toolpath.taperAngle = k.angle;
    job.toolpath.veeAngle = k.angle;
    if (k.refusal) {
      try {
        ReadToolpathOptionValues(job);
        ADD_FAILURE() << k.name << ": not refused";
      } catch (const ToolpathOptionRefusal& e) {
        EXPECT_STREQ(e.what(), k.refusal) << k.name;
      }
      continue;
    }
    const ToolpathOptionValues o = ReadToolpathOptionValues(job);
    EXPECT_TRUE(o.stepoverGiven && o.scallopGiven) << k.name;
    EXPECT_NEAR(o.stepover, k.stepover, 1e-15) << k.name;
  }
}

TEST(TaperedCutter, RefusesTipsAndAnglesItCannotBe) {
  struct Case {
    const char* tool;
    const char* tip;
    const char* angle;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"3.175", "0.25", "6.2", nullptr},
      {"3", "1.5", "44.99", nullptr},         // the ball as wide as the shank
      {"3", "1.5001", "6.2", kTipRadiusRefused},  // wider than the shank
      {"3", "0", "6.2", kTipRadiusRefused},
      {"3", "-0.25", "6.2", kTipRadiusRefused},
      {"3", "", "6.2", kTipRadiusRefused},     // not given
      {"3", "x", "6.2", kTipRadiusRefused},
      {"0", "0.25", "6.2", kTipRadiusRefused},  // no shank
      {"3", "0.25", "0", kTaperAngleRefused},
      {"3", "0.25", "45", kTaperAngleRefused},
      {"3", "0.25", "-3", kTaperAngleRefused},
      {"3", "0.25", "", kTaperAngleRefused},
  };
  for (const Case& k : cases) {
    JobSettings job;
    job.toolDiameter = k.tool;
    job.toolpath.cutter = CutterKind::Tapered;
    job.toolpath.tipRadius = k.tip;
    job.toolpath.taperAngle = k.angle;
    const std::string name = std::string(k.tool) + " / " + k.tip + " / " + k.angle;
    if (!k.refusal) {
      EXPECT_NO_THROW(ReadToolpathOptionValues(job)) << name;
      continue;
    }
    try {
      ReadToolpathOptionValues(job);
      ADD_FAILURE() << name << ": not refused";
    } catch (const ToolpathOptionRefusal& e) {
      EXPECT_STREQ(e.what(), k.refusal) << name;
    }
  }
  // Their texts are not read for another cutter.
  JobSettings ball;
  ball.toolpath.cutter = CutterKind::Ball;
  ball.toolpath.tipRadius = "x";
  EXPECT_NO_THROW(ReadToolpathOptionValues(ball));
}

using ScallopRunTest = RunTest;

PictureRaster Gradient(int w, int h) {
  PictureRaster p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = (x * 255 / (w - 1) + y * 7) % 256;
      p.pixels.push_back(MakeColour(uint8_t(v), uint8_t(v), uint8_t(v)));
    }
  }
  return p;
}

// A scallop height gives the program a stepover given as that very number
// gives, line for line but for the header's line that names it; and the
// tapered cutter's line names its tip and taper.
TEST_F(ScallopRunTest, TheStepoverWorksAsGivenAndTheHeaderSaysWhichScallop) {
  job.dimension = "20";
  job.toolDiameter = "3.175";
  job.toolpath.cutter = CutterKind::Tapered;
  job.toolpath.tipRadius = "0.25";
  job.toolpath.taperAngle = "6.2";
  job.toolpath.scallop = "0.005";
  const PictureRaster picture = Gradient(400, 300);
  const std::vector<std::string> scallop = RunLines(picture);
  ASSERT_FALSE(scallop.empty());
  const double stepover = ReadToolpathOptionValues(job).stepover;
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", stepover);
  job.toolpath.scallop.clear();
  job.toolpath.stepover = text;
  const std::vector<std::string> given = RunLines(picture);
  ASSERT_EQ(scallop.size(), given.size());
  std::vector<std::string> differ;
  for (size_t i = 0; i < given.size(); ++i) {
    if (scallop[i] != given[i]) differ.push_back(scallop[i]);
  }
  EXPECT_EQ(differ, std::vector<std::string>{"(Stepover = 0.0995 mm from a Scallop Height of 0.005 mm)"});
  EXPECT_NE(std::find(scallop.begin(), scallop.end(),
                      "(Compensated for a Tapered Ball End Cutter, Tip Radius = 0.25 mm, Taper Angle = 6.2 degrees "
                      "per side)"),
            scallop.end());
  EXPECT_NE(std::find(scallop.begin(), scallop.end(), "(Picture resampled from 400W, 300H Pixels)"), scallop.end());
}

}  // namespace
