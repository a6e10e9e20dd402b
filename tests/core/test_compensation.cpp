#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "toolpath/brightness.h"
#include "cutter/compensation.h"
#include "cutter/cutter.h"
#include "parameters/option_values.h"
#include "toolpath/surface_raster.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;

namespace {

// The rule read plainly: every pixel of the picture, kept when its position
// lies within the radius.
std::vector<double> BruteForce(const std::vector<double>& intended, int width, int height, const CutterProfile& c,
                               double step) {
  std::vector<double> out(intended.size());
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      double best = -INFINITY;
      for (int qy = 0; qy < height; ++qy) {
        for (int qx = 0; qx < width; ++qx) {
          const double d = PixelDistance(step, qx - px, qy - py);
          if (d > c.radius) continue;
          best = std::max(best, intended[size_t(qy) * width + qx] - c.Height(d));
        }
      }
      out[size_t(py) * width + px] = best;
    }
  }
  return out;
}

// A relief of a few levels with plateaus, single spikes and areas at the
// top of the work (0), so ties and steep edges both occur.
std::vector<double> RandomSurface(int width, int height, uint32_t seed) {
  const double levels[] = {0, -0.25, -1.0, -1.0, -2.5, -0.6180339887, -2.2};
  std::vector<double> z;
  double level = -1;
  for (int i = 0; i < width * height; ++i) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 4 == 0) level = levels[(seed >> 20) % 7];
    const double noise = ((seed >> 8) % 5 == 0) ? double((seed >> 24) % 17) * -0.01 : 0;
    z.push_back(level + (level < 0 ? noise : 0));
  }
  return z;
}

struct Footprint {
  const char* name;
  double radius;
  double step;
};

TEST(CutterCompensation, MatchesTheRuleAtEveryPosition) {
  const Footprint footprints[] = {
      {"radius 1.5, step 0.5", 1.5, 0.5},
      {"radius 1.5, step 0.37", 1.5, 0.37},
      {"radius on a Pythagorean distance", 2.5, 0.5},  // (3, 4) lies exactly on the rim
      {"radius below the step", 0.2, 0.5},
      {"cutter wider than the picture", 40, 1},
      {"no step", 1.5, 0},
      {"negative step", 1.0, -0.25},
      {"no radius", 0, 0.5},
  };
  struct Shape {
    CutterKind kind;
    double angle;
  };
  const Shape shapes[] = {{CutterKind::Flat, 90}, {CutterKind::Ball, 90}, {CutterKind::Vee, 90},
                          {CutterKind::Vee, 30},  {CutterKind::Vee, 170}};
  const int sizes[][2] = {{13, 9}, {1, 7}, {7, 1}, {24, 17}};
  for (const Footprint& f : footprints) {
    for (const Shape& s : shapes) {
      for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // Far from zero too: the bounds' allowance for rounding grows with the values.
        std::vector<double> intended = RandomSurface(w, h, uint32_t(w * 31 + h));
        if (w == 24) {
          for (double& z : intended) z += 1234.5;
        }
        CutterProfile c;
        c.kind = s.kind;
        c.radius = f.radius;
        c.veeAngle = s.angle;
        const std::vector<double> expected = BruteForce(intended, w, h, c, f.step);
        for (int threads : {1, 2, 3}) {
          const LargeVector<double> got = CompensateSurface(intended, w, h, c, f.step, threads);
          ASSERT_EQ(got.size(), expected.size());
          int wrong = 0;
          for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
          EXPECT_EQ(wrong, 0) << f.name << ", cutter " << CutterKindWord(s.kind) << " " << s.angle << ", " << w
                              << " x " << h << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(CutterCompensation, ProfilesAsMachinistsKnowThem) {
  CutterProfile ball{CutterKind::Ball, 1.5, 90};
  EXPECT_EQ(ball.Height(0), 0);
  EXPECT_EQ(ball.Height(1.5), 1.5);           // the rim of a ball is a radius above its tip
  EXPECT_NEAR(ball.Height(0.9), 0.3, 1e-15);  // 1.5 - sqrt(2.25 - 0.81)
  CutterProfile vee{CutterKind::Vee, 1.5, 90};
  EXPECT_NEAR(vee.Height(1), 1, 1e-15);       // 45 degrees each side
  CutterProfile sharp{CutterKind::Vee, 1.5, 60};
  EXPECT_NEAR(sharp.Height(1), std::sqrt(3.0), 1e-15);
  CutterProfile flat{CutterKind::Flat, 1.5, 90};
  EXPECT_EQ(flat.Height(1.5), 0);
}

TEST(CutterCompensation, ANarrowPitIsBridgedAndAWideOneIsReached) {
  // A one-pixel pit 2 deep in a flat top at -0.5: a flat cutter of three
  // pixels' width cannot enter it; a V cutter of 90 degrees reaches one
  // step down into it.
  const int w = 9, h = 1;
  std::vector<double> z(w, -0.5);
  z[4] = -2.5;
  CutterProfile flat{CutterKind::Flat, 1.5, 90};
  EXPECT_EQ(CompensateSurface(z, w, h, flat, 1.0)[4], -0.5);
  CutterProfile vee{CutterKind::Vee, 1.5, 90};
  EXPECT_NEAR(CompensateSurface(z, w, h, vee, 1.0)[4], -1.5, 1e-15);
  CutterProfile tiny{CutterKind::Flat, 0.4, 90};
  EXPECT_EQ(CompensateSurface(z, w, h, tiny, 1.0)[4], -2.5);
}

// Where the winner is exactly zero (a flat top at 0 with a pit), the result
// is +0 as intended(q) - h forms it, under every cutter: a Z word must not
// depend on the sign of a zero.
TEST(CutterCompensation, AZeroResultIsPositiveZero) {
  const int w = 7, h = 5;
  std::vector<double> z(w * h, 0.0);
  z[2 * w + 3] = -2;
  for (CutterKind kind : {CutterKind::Flat, CutterKind::Ball, CutterKind::Vee}) {
    const LargeVector<double> got = CompensateSurface(z, w, h, CutterProfile{kind, 1.5, 90}, 1.0, 2);
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == 0) {
        EXPECT_FALSE(std::signbit(got[i])) << CutterKindWord(kind) << " at " << i;
      }
    }
  }
}

// The run's own Z of every position in a pass, compared with the rule: the
// depth of each pixel (linear, capped by the pass), black pixels at the top
// of the work for the cutter and at the clearance height in the output.
TEST(CutterCompensation, PassSurfacesFollowTheRuleWithPassesAndBlackAreas) {
  const int w = 15, h = 11;
  BrightnessRaster b;
  b.width = w;
  b.height = h;
  uint32_t seed = 99;
  const uint16_t palette[] = {0, 0, 1, 765, 300, 213, 2, 600};
  uint16_t v = 0;
  for (int i = 0; i < w * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 3 == 0) v = palette[(seed >> 20) % 8];
    b.values.push_back(v);
  }
  for (const char* cut : {"2.5", "1", "0.001"}) {
    for (CutterKind kind : {CutterKind::Flat, CutterKind::Ball, CutterKind::Vee}) {
      JobSettings job;
      job.dimension = "10";
      job.toolDiameter = "3";
      job.depthOfCut = cut;
      const ToolpathParameters p = DeriveParameters(job, w, h, 765);
      ToolpathOptionValues o;
      o.cutter = kind;
      CutterProfile c{kind, 1.5, 90};
      for (int64_t pass = 0; pass < std::min<int64_t>(p.passCount, 3); ++pass) {
        const int64_t limit = DepthLimit(pass, p.unitsPerPass);
        std::vector<double> intended;
        for (uint16_t bright : b.values) {
          const int64_t level = std::min<int64_t>(bright, limit);
          intended.push_back(level == 0 ? 0.0 : double(static_cast<long double>(level) * p.depthPerUnit + 0.0L));
        }
        std::vector<double> expected = BruteForce(intended, w, h, c, p.stepPerPixel);
        for (size_t i = 0; i < expected.size(); ++i) {
          if (std::min<int64_t>(b.values[i], limit) == 0) expected[i] = p.clearanceZ;
        }
        const LargeVector<double> got = PassSurface(b, p, o, pass);
        EXPECT_EQ(std::vector<double>(got.begin(), got.end()), expected)
            << "cut " << cut << ", " << CutterKindWord(kind) << ", pass " << pass;
      }
    }
  }
}

// The rule read plainly as above, over the pixels no more than the
// cutter's reach in pixels away (the others lie outside the radius), so
// that pictures of a few thousand pixels stay quick.
std::vector<double> BruteForceNear(const std::vector<double>& intended, int width, int height, const CutterProfile& c,
                                   double step) {
  const int reach = int(c.radius / std::fabs(step)) + 1;
  std::vector<double> out(intended.size());
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      double best = -INFINITY;
      for (int qy = std::max(0, py - reach); qy <= std::min(height - 1, py + reach); ++qy) {
        for (int qx = std::max(0, px - reach); qx <= std::min(width - 1, px + reach); ++qx) {
          const double d = PixelDistance(step, qx - px, qy - py);
          if (d > c.radius) continue;
          best = std::max(best, intended[size_t(qy) * width + qx] - c.Height(d));
        }
      }
      out[size_t(py) * width + px] = best;
    }
  }
  return out;
}

// Cutters a dozen pixels wide over pictures wider than the columns and
// taller than the rows worked through together, and narrower than the
// columns taken side by side; over large plateaus far from zero with
// pits and spikes, and over values a rounding apart, where most of the disk
// is passed over by bounds and many sums tie.
TEST(CutterCompensation, MatchesTheRuleOverPlateausAndNearTies) {
  struct Picture {
    const char* name;
    int width, height;
    double radius, step;
  };
  const Picture pictures[] = {{"wide", 150, 40, 1.2, 0.1},
                              {"two columns", 2, 30, 0.6, 0.1},
                              {"three columns", 3, 30, 0.6, 0.1},
                              {"five columns", 5, 33, 0.6, -0.1},
                              {"one row", 70, 1, 1.2, 0.1}};
  struct Shape {
    CutterKind kind;
    double angle;
  };
  const Shape shapes[] = {{CutterKind::Ball, 90}, {CutterKind::Vee, 90}, {CutterKind::Vee, 30}, {CutterKind::Vee, 170}};
  for (const Picture& pic : pictures) {
    const size_t n = size_t(pic.width) * pic.height;
    uint32_t seed = 7;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    // A plateau 1234.5 below zero with pits 6 deep and spikes up to half a
    // unit high; and 1234.5 and the next three doubles above it.
    std::vector<double> plateau(n, -1234.5), ulps(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t r = next();
      if (r % 40 == 0) plateau[i] = -1240.25;
      if (r % 150 == 1) plateau[i] = -1234.5 + double(r % 500) * 0.001;
      double z = 1234.5;
      for (uint32_t k = r % 4; k > 0; --k) z = std::nextafter(z, INFINITY);
      ulps[i] = z;
    }
    for (const std::vector<double>* intended : {&plateau, &ulps}) {
      for (const Shape& s : shapes) {
        const CutterProfile c{s.kind, pic.radius, s.angle};
        const std::vector<double> expected = BruteForceNear(*intended, pic.width, pic.height, c, pic.step);
        for (int threads : {1, 2, 3}) {
          const LargeVector<double> got = CompensateSurface(*intended, pic.width, pic.height, c, pic.step, threads);
          ASSERT_EQ(got.size(), expected.size());
          int wrong = 0;
          for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
          EXPECT_EQ(wrong, 0) << pic.name << (intended == &plateau ? ", plateau" : ", near ties") << ", cutter "
                              << CutterKindWord(s.kind) << " " << s.angle << ", " << threads << " threads";
        }
      }
    }
  }
}

// Tapered ball-nose cutters: a ball tip on a cone, the shank wider than a
// few steps or many, over the rough relief, plateaus far from zero and
// values a rounding apart; equal at every position to the rule read plainly.
TEST(CutterCompensation, TaperedCuttersMatchTheRuleAtEveryPosition) {
  struct Case {
    double shank, tip, angle, step;
  };
  const Case cases[] = {
      {1.5, 0.25, 6.2, 0.1},   // a common lithophane bit, scaled to a dozen steps
      {1.5, 0.1, 1.5, 0.1},    // a fine tip, a steep cone
      {1.5, 0.5, 44, 0.25},    // a blunt cone
      {0.6, 0.6, 20, 0.1},     // the ball as wide as the shank
      {1.2, 0.05, 10, 0.37},   // the tip smaller than a step
      {1.0, 0.3, 6.2, -0.1},   // a negative step
  };
  const int sizes[][2] = {{13, 9}, {40, 23}, {3, 30}};
  for (const Case& k : cases) {
    CutterProfile c;
    c.kind = CutterKind::Tapered;
    c.radius = k.shank;
    c.tipRadius = k.tip;
    c.taperAngle = k.angle;
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      std::vector<double> rough = RandomSurface(w, h, uint32_t(w * 17 + h)), ulps(rough.size());
      for (size_t i = 0; i < ulps.size(); ++i) {
        double z = -1234.5;
        for (size_t n = i * 2654435761u % 4; n > 0; --n) z = std::nextafter(z, INFINITY);
        ulps[i] = z;
      }
      for (const std::vector<double>* intended : {&rough, &ulps}) {
        const std::vector<double> expected = BruteForceNear(*intended, w, h, c, k.step);
        for (int threads : {1, 2}) {
          const LargeVector<double> got = CompensateSurface(*intended, w, h, c, k.step, threads);
          ASSERT_EQ(got.size(), expected.size());
          int wrong = 0;
          for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
          EXPECT_EQ(wrong, 0) << "tip " << k.tip << ", " << k.angle << " degrees, shank radius " << k.shank
                              << ", step " << k.step << ", " << w << " x " << h
                              << (intended == &ulps ? ", near ties" : ", rough") << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(CutterCompensation, ReportsProgressAndStopsWhenAsked) {
  const int w = 90, h = 200;
  const std::vector<double> intended = RandomSurface(w, h, 5);
  for (CutterKind kind : {CutterKind::Flat, CutterKind::Ball, CutterKind::Vee}) {
    const CutterProfile c{kind, 0.8, 90};
    std::vector<double> seen;
    const std::function<void(double)> record = [&](double f) { seen.push_back(f); };
    CompensationControl control;
    control.progress = &record;
    CompensateSurface(intended, w, h, c, 0.1, 2, control);
    ASSERT_GE(seen.size(), 2u) << CutterKindWord(kind);
    EXPECT_EQ(seen.front(), 0.0) << CutterKindWord(kind);
    EXPECT_LE(seen.back(), 1.0) << CutterKindWord(kind);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << CutterKindWord(kind);

    // Stopped before it starts, and stopped by its first report: it
    // returns without going on to the rest of the rows.
    std::atomic<bool> stop{true};
    control.stop = &stop;
    seen.clear();
    CompensateSurface(intended, w, h, c, 0.1, 3, control);
    EXPECT_TRUE(seen.empty()) << CutterKindWord(kind);
    stop = false;
    int reports = 0;
    const std::function<void(double)> stopAtOnce = [&](double) {
      ++reports;
      stop = true;
    };
    control.progress = &stopAtOnce;
    CompensateSurface(intended, w, h, c, 0.1, 2, control);
    EXPECT_EQ(reports, 1) << CutterKindWord(kind);
  }
}

}  // namespace
