#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cutter/cutter.h"
#include "cutter/erosion.h"

using namespace litho;

namespace {

// A padded grid of tips and the output window inside it.
struct Grid {
  int columns, rows, pad;
  int paddedColumns() const { return columns + 2 * pad; }
  int paddedRows() const { return rows + 2 * pad; }
};

// The rule read plainly, in doubles: at every output sample the lowest of 0
// and of tip + h over every padded sample within the cutter's radius.
std::vector<double> BruteForce(const std::vector<float>& tips, const Grid& g, const CutterProfile& c, double side) {
  std::vector<double> out(static_cast<size_t>(g.columns) * g.rows);
  for (int r = 0; r < g.rows; ++r) {
    for (int col = 0; col < g.columns; ++col) {
      double best = 0;
      // Every padded sample in the square around the cutter.
      const int reach = int(std::ceil(c.radius / side)) + 1;
      for (int qr = std::max(0, r + g.pad - reach); qr < std::min(g.paddedRows(), r + g.pad + reach + 1); ++qr) {
        for (int qc = std::max(0, col + g.pad - reach); qc < std::min(g.paddedColumns(), col + g.pad + reach + 1);
             ++qc) {
          const double d = PixelDistance(side, col + g.pad - qc, r + g.pad - qr);
          if (d > c.radius) continue;
          best = std::min(best, double(tips[size_t(qr) * g.paddedColumns() + qc]) + c.Height(d));
        }
      }
      out[size_t(r) * g.columns + col] = best;
    }
  }
  return out;
}

// Tips as a toolpath leaves them: wide untouched areas (0), smooth slopes
// with fine grain, plateaus, and single deep pits.
std::vector<float> RandomTips(const Grid& g, uint32_t seed) {
  std::vector<float> tips(static_cast<size_t>(g.paddedColumns()) * g.paddedRows());
  for (int r = 0; r < g.paddedRows(); ++r) {
    for (int c = 0; c < g.paddedColumns(); ++c) {
      seed = seed * 1103515245u + 12345u;
      const double u = double(c) / g.paddedColumns(), v = double(r) / g.paddedRows();
      double z = 0;
      const int region = int(3 * u + 7 * v) % 4;
      if (region == 1) z = -1.2 - 0.8 * std::sin(9 * u + 4 * v) - 0.02 * double((seed >> 20) % 8);
      if (region == 2) z = -0.75;
      if (region == 3) z = -0.4 * double((seed >> 24) % 3);
      if ((seed >> 16) % 23 == 0) z = -3.0 + 0.1 * double((seed >> 8) % 5);
      tips[size_t(r) * g.paddedColumns() + c] = static_cast<float>(z);
    }
  }
  return tips;
}

CutterProfile Cutter(CutterKind kind, double radius, double angle = 90) {
  CutterProfile c;
  c.kind = kind;
  c.radius = radius;
  c.veeAngle = angle;
  return c;
}

std::string Name(const CutterProfile& c) {
  switch (c.kind) {
    case CutterKind::Ball:
      return "ball r " + std::to_string(c.radius);
    case CutterKind::Vee:
      return "V " + std::to_string(c.veeAngle) + " r " + std::to_string(c.radius);
    default:
      return "flat r " + std::to_string(c.radius);
  }
}

void ExpectMatches(const CutterProfile& cutter, const Grid& g, double side, int threads, uint32_t seed) {
  const std::vector<float> tips = RandomTips(g, seed);
  std::vector<float> out(static_cast<size_t>(g.columns) * g.rows, 99.0f);
  ErodeByProfile(tips.data(), g.paddedColumns(), g.paddedRows(), g.pad, g.columns, g.rows, cutter, side, threads,
                 nullptr, nullptr, out.data());
  const std::vector<double> expected = BruteForce(tips, g, cutter, side);
  int wrong = 0;
  for (size_t i = 0; i < out.size() && wrong < 5; ++i) {
    if (std::fabs(double(out[i]) - expected[i]) <= 1e-6) continue;
    ++wrong;
    ADD_FAILURE() << Name(cutter) << ", " << g.columns << "x" << g.rows << " pad " << g.pad << ", " << threads
                  << " threads: sample (" << i % g.columns << ", " << i / g.columns << ") is " << out[i]
                  << ", should be " << expected[i];
  }
}

TEST(ErosionByProfile, MatchesThePlainRuleAtEverySample) {
  const double side = 0.1;
  // Radii in samples: none, under one sample, a few, and a wide disk.
  const double radii[] = {0, 0.05, 0.15, 0.42, 1.25};
  const Grid grids[] = {{1, 1, 0}, {5, 3, 1}, {8, 9, 2}, {13, 20, 0}, {29, 37, 14}, {41, 18, 5}};
  int n = 0;
  for (const double radius : radii) {
    const CutterProfile cutters[] = {Cutter(CutterKind::Ball, radius), Cutter(CutterKind::Vee, radius, 30),
                                     Cutter(CutterKind::Vee, radius, 90), Cutter(CutterKind::Vee, radius, 170),
                                     Cutter(CutterKind::Flat, radius)};
    for (const CutterProfile& cutter : cutters) {
      for (const Grid& g : grids) {
        ++n;
        ExpectMatches(cutter, g, side, 1 + n % 3, uint32_t(n));
      }
    }
  }
}

TEST(ErosionByProfile, PaddingAsWideAsTheCutterAndSeveralTiles) {
  // The padding the simulation gives (the radius and one sample), more
  // columns than one tile of groups and more rows than one band, columns
  // not a multiple of eight.
  const double side = 0.025;
  const CutterProfile cutters[] = {Cutter(CutterKind::Ball, 0.2), Cutter(CutterKind::Vee, 0.2, 90),
                                   Cutter(CutterKind::Vee, 0.2, 170), Cutter(CutterKind::Flat, 0.2)};
  int n = 0;
  for (const CutterProfile& cutter : cutters) {
    const int pad = int(std::ceil(cutter.radius / side)) + 1;
    ExpectMatches(cutter, {301, 43, pad}, side, 2 + n % 2, uint32_t(100 + n));
    ++n;
  }
}

TEST(ErosionByProfile, CutterWiderThanTheGrid) {
  const double side = 0.1;
  for (const CutterProfile& cutter : {Cutter(CutterKind::Ball, 2.0), Cutter(CutterKind::Vee, 2.0, 60),
                                      Cutter(CutterKind::Flat, 2.0)}) {
    ExpectMatches(cutter, {6, 4, 2}, side, 2, 7);
    ExpectMatches(cutter, {9, 11, 21}, side, 3, 8);
  }
}

TEST(ErosionByProfile, UntouchedStockStaysAtTheTop) {
  const Grid g{20, 12, 4};
  const std::vector<float> tips(static_cast<size_t>(g.paddedColumns()) * g.paddedRows(), 0.0f);
  std::vector<float> out(static_cast<size_t>(g.columns) * g.rows, -1.0f);
  for (const CutterProfile& cutter : {Cutter(CutterKind::Ball, 0.3), Cutter(CutterKind::Vee, 0.3), Cutter(CutterKind::Flat, 0.3)}) {
    ErodeByProfile(tips.data(), g.paddedColumns(), g.paddedRows(), g.pad, g.columns, g.rows, cutter, 0.1, 2, nullptr,
                   nullptr, out.data());
    for (const float v : out) ASSERT_EQ(v, 0.0f) << Name(cutter);
  }
}

TEST(ErosionByProfile, ReportsProgressAndStopsWhenAsked) {
  const Grid g{200, 300, 9};
  const std::vector<float> tips = RandomTips(g, 3);
  std::vector<float> out(static_cast<size_t>(g.columns) * g.rows);
  const CutterProfile ball = Cutter(CutterKind::Ball, 0.8);
  std::vector<double> seen;
  const std::function<void(double)> record = [&](double f) { seen.push_back(f); };
  ErodeByProfile(tips.data(), g.paddedColumns(), g.paddedRows(), g.pad, g.columns, g.rows, ball, 0.1, 2, nullptr,
                 &record, out.data());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  // Stopped before it starts, and stopped by its first report: it returns
  // without going on to the rest of the rows.
  std::atomic<bool> stop{true};
  seen.clear();
  ErodeByProfile(tips.data(), g.paddedColumns(), g.paddedRows(), g.pad, g.columns, g.rows, ball, 0.1, 3, &stop,
                 &record, out.data());
  EXPECT_TRUE(seen.empty());
  stop = false;
  int reports = 0;
  const std::function<void(double)> stopAtOnce = [&](double) {
    ++reports;
    stop = true;
  };
  for (const CutterProfile& cutter : {ball, Cutter(CutterKind::Flat, 0.8)}) {
    reports = 0;
    stop = false;
    ErodeByProfile(tips.data(), g.paddedColumns(), g.paddedRows(), g.pad, g.columns, g.rows, cutter, 0.1, 2, &stop,
                   &stopAtOnce, out.data());
    EXPECT_EQ(reports, 1) << Name(cutter);
  }
}

}  // namespace
