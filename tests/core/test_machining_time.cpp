// The machining time estimate on small programs whose times are worked out
// by hand: moves at their feeds and rapids, corners and reversals under the
// acceleration limit, the planner's short look-ahead, and the text shown.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "machine/machining_time.h"

namespace {

using litho::EstimateMachiningTime;
using litho::MachineLimits;
using litho::MachiningTime;

// Every move of a program, one line each, with CR LF as the files have them.
std::string Program(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

MachineLimits Machine(double acceleration) {
  MachineLimits m;
  m.acceleration = acceleration;
  return m;
}

TEST(MachiningTime, MovesRunAtTheirFeedsAndRapidsAtTheRapidRate) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    double seconds, cuttingMm, rapidMm;
  };
  const std::vector<Case> cases = {
      // Z 5 mm at 2000 mm/min: 0.15 s. The diagonal 50 mm runs at 2000 on Y
      // (0.8 of it), 2500 mm/min along the move: 1.2 s. Z 5 and X 30 at 600:
      // 0.5 s and 3 s. Y 40 at F3000, held to the axis's 2000: 1.2 s.
      {"millimetres",
       {"(header)", "G17 G21 G90 G94", "G0 Z5", "G0 X30 Y40", "F600", "G1 Z0", "G1 X60", "F3000", "G1 Y0", "M30"},
       6.05, 75, 55},
      // 1 in of Z is 25.4 mm at 2000 mm/min: 0.762 s; 2 in at 10 in/min: 12 s.
      {"inches", {"G20", "G0 Z1", "F10", "G1 X2"}, 12.762, 50.8, 25.4},
      {"relative", {"G91", "F600", "G1 X10", "G1 X10 Y0"}, 2, 20, 0},
      {"modal motion, feed on the move line", {"G1 X10 F1200", "X20"}, 1, 20, 0},
      {"comments and lower case", {"g1 x10 (X99) f600 ; X50"}, 1, 10, 0},
      {"G0 at power-up", {"X10"}, 0.3, 0, 10},
      {"a feed move before any F goes at the rapid rate", {"G1 X10"}, 0.3, 10, 0},
      {"a move of less than a step stays put", {"F600", "G1 X0.001", "G1 X10.001"}, 1, 10, 0},
      {"units of the whole block", {"F10 G20 G1 X1"}, 6, 25.4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MachiningTime t = EstimateMachiningTime(Program(c.lines));
    EXPECT_NEAR(t.secondsAtProgrammedFeeds, c.seconds, 1e-9);
    EXPECT_NEAR(t.cuttingMm, c.cuttingMm, 1e-9);
    EXPECT_NEAR(t.rapidMm, c.rapidMm, 1e-9);
    EXPECT_EQ(t.lines, c.lines.size());
    // An acceleration beyond any machine's leaves only the feeds.
    EXPECT_NEAR(EstimateMachiningTime(Program(c.lines), Machine(1e12)).seconds, c.seconds, 1e-4);
  }
}

TEST(MachiningTime, AccelerationOnAZigzagOfShortMoves) {
  // 600 mm/min is 10 mm/s; at 100 mm/s^2 it takes 0.1 s and 0.5 mm to reach.
  const double a = 100;
  const double vc = std::sqrt(2 + std::sqrt(2.0));  // a right-angle corner, worked out below
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    double seconds;
  };
  const std::vector<Case> cases = {
      // A reversal stops the tool: each 1 mm is 0.5 mm up to 10 mm/s and
      // 0.5 mm down again, 0.2 s.
      {"reversals, 1 mm", {"F600", "G1 X1", "G1 X0", "G1 X1", "G1 X0"}, 4 * 0.2},
      // 0.16 mm never reach the feed: up to sqrt(a L) = 4 mm/s and down, 0.08 s.
      {"reversals, 0.16 mm", {"F600", "G1 X0.16", "G1 X0", "G1 X0.16", "G1 X0"}, 4 * 0.08},
      // A staircase of right angles. At each corner the acceleration along
      // the bisector is a / cos 45 deg, sin(theta/2) = sqrt(1/2), so
      // v^2 = (a / sqrt(1/2)) 0.01 sqrt(1/2) / (1 - sqrt(1/2)) = 2 + sqrt 2.
      // The first and last moves: 0.1 s up from rest, (10 - vc) / a down to
      // the corner, and the rest of the millimetre at 10 mm/s; the inner
      // ones slow down at both ends.
      {"right angles, 1 mm",
       {"F600", "G1 X1", "G1 Y1", "G1 X2", "G1 Y2"},
       2 * (0.1 + (10 - vc) / a + (1 - 0.5 - (100 - vc * vc) / (2 * a)) / 10) +
           2 * (2 * (10 - vc) / a + (1 - 2 * (100 - vc * vc) / (2 * a)) / 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MachiningTime t = EstimateMachiningTime(Program(c.lines), Machine(a));
    EXPECT_NEAR(t.seconds, c.seconds, 1e-9);
  }
}

TEST(MachiningTime, DiagonalMovesAccelerateFasterAlongTheMove) {
  // X 3, Y 4: the Y axis takes 0.8 of the move, so along the move the rate
  // and the acceleration are 1.25 times the axes': 2500 mm/min (41.667
  // mm/s) and 1250 mm/s^2. From rest to rest over 5 mm: 41.667 / 1250 s up,
  // as long down, and the rest at the rate.
  const double v = 2500.0 / 60, a = 1250, up = v * v / (2 * a);
  const MachiningTime t = EstimateMachiningTime(Program({"G0 X3 Y4"}), Machine(1000));
  EXPECT_NEAR(t.seconds, 2 * v / a + (5 - 2 * up) / v, 1e-9);
}

TEST(MachiningTime, TheShortLookAheadHoldsBackManyTinyMoves) {
  // Moves of 0.04 mm in a straight line at 10 mm/s, acceleration 10 mm/s^2.
  // With GRBL's 16 blocks (15 held) a block runs when the 14 after it are
  // planned to stop at their end, so it enters and leaves at v^2 = 2 a 14 d
  // = 11.2 and speeds up to v^2 + a d = 11.6 in between. Between a program
  // of 1000 moves and one of 2000 the start and the end are the same, so
  // the difference is 1000 such moves.
  auto program = [](int moves) {
    std::vector<std::string> lines = {"F600"};
    for (int i = 1; i <= moves; ++i) lines.push_back("G1 X" + std::to_string(i * 0.04));
    return Program(lines);
  };
  MachineLimits m = Machine(10);
  const double a = 10;
  EXPECT_NEAR(EstimateMachiningTime(program(2000), m).seconds - EstimateMachiningTime(program(1000), m).seconds,
              1000 * 2 * (std::sqrt(11.6) - std::sqrt(11.2)) / a, 1e-9);
  // Room to reach the feed, 5 mm from the start and before the end.
  m.plannerBlocks = 4096;
  EXPECT_NEAR(EstimateMachiningTime(program(2000), m).seconds - EstimateMachiningTime(program(1000), m).seconds,
              1000 * 0.04 / 10, 1e-9);
}

TEST(MachiningTime, TextInAnyPiecesGivesTheSameEstimate) {
  const std::string text = Program({"(Go back to beginning for next pass)", "F600", "G1 X1 Y0.5", "G1 X0 Z-0.2",
                                    "G0 Z5", "G1 X1.3 Y2.7 Z0"}) +
                           "M30";  // a last line without its line end
  const MachiningTime whole = EstimateMachiningTime(text);
  EXPECT_EQ(whole.lines, 7u);
  EXPECT_EQ(whole.moves, 4u);
  EXPECT_EQ(whole.passes, 2);
  for (size_t piece : {1, 2, 5, 13}) {
    litho::MachiningTimeEstimator estimator;
    for (size_t i = 0; i < text.size(); i += piece) estimator.AddText(std::string_view(text).substr(i, piece));
    const MachiningTime t = estimator.Finish();
    EXPECT_EQ(t.seconds, whole.seconds) << piece;
    EXPECT_EQ(t.lines, whole.lines) << piece;
    EXPECT_EQ(t.passes, whole.passes) << piece;
  }
  litho::MachiningTimeEstimator byLine;
  for (const char* line : {"(Go back to beginning for next pass)\r\n", "F600", "G1 X1 Y0.5\n", "G1 X0 Z-0.2", "G0 Z5",
                           "G1 X1.3 Y2.7 Z0", "M30"}) {
    byLine.AddLine(line);
  }
  EXPECT_EQ(byLine.Finish().seconds, whole.seconds);
}

TEST(MachiningTime, NumbersBeyondAnyMachineGiveAFiniteTime) {
  const MachiningTime t = EstimateMachiningTime(
      Program({"G20 F1", "G1 X" + std::string(300, '9'), "G91 X-1" + std::string(300, '0'), "Y1e99 Z"}));
  EXPECT_TRUE(std::isfinite(t.seconds));
  EXPECT_TRUE(std::isfinite(t.cuttingMm));
  EXPECT_EQ(t.moves, 3u);  // X out, X back, Y to 1 inch
}

TEST(MachiningTime, AFileThatCannotBeReadIsARunError) {
  try {
    litho::EstimateMachiningTimeOfFile("/nonexistent/folder/out.nc");
    FAIL() << "no error";
  } catch (const litho::RunError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read file /nonexistent/folder/out.nc: ", 0), 0u) << e.what();
  }
}

TEST(MachiningTime, TextRoundsTheTimeAndGroupsTheCounts) {
  struct Case {
    double seconds;
    int64_t passes;
    uint64_t lines;
    double cuttingMm;
    bool inches;
    char separator;
    const char* text;
  };
  const std::vector<Case> cases = {
      {22332, 3, 25680393, 912.2e3, false, '.',
       "Machining time about 6 h 12 min (3 passes, 25,680,393 lines, 912 m of cutting)"},
      {42.4, 1, 31, 150, false, '.', "Machining time about 42 s (1 pass, 31 lines, 0.2 m of cutting)"},
      {59.5, 1, 999, 9949, false, '.', "Machining time about 1 min (1 pass, 999 lines, 9.9 m of cutting)"},
      {3569, 2, 1000, 9950, false, '.', "Machining time about 59 min (2 passes, 1,000 lines, 10 m of cutting)"},
      {3571, 2, 1000, 1234.4 * 304.8, true, '.',
       "Machining time about 1 h (2 passes, 1,000 lines, 1,234 ft of cutting)"},
      {7230, 2, 1234567, 150, false, ',',
       "Machining time about 2 h 1 min (2 passes, 1.234.567 lines, 0,2 m of cutting)"},
      {0, 0, 22, 0, false, '.', "Machining time about 0 s (0 passes, 22 lines, 0.0 m of cutting)"},
      // A machine set to a crawl: no number of minutes fits.
      {INFINITY, 1, 31, 150, false, '.', "Machining time over 1,000,000 h (1 pass, 31 lines, 0.2 m of cutting)"},
      {1e300, 1, 31, 150, false, ',', "Machining time over 1.000.000 h (1 pass, 31 lines, 0,2 m of cutting)"},
      {3.6e9 - 60, 1, 31, 150, false, '.', "Machining time about 999999 h 59 min (1 pass, 31 lines, 0.2 m of cutting)"},
  };
  for (const Case& c : cases) {
    MachiningTime t;
    t.seconds = c.seconds;
    t.passes = c.passes;
    t.lines = c.lines;
    t.cuttingMm = c.cuttingMm;
    t.inches = c.inches;
    EXPECT_EQ(litho::MachiningTimeText(t, c.separator), c.text);
  }
}

}  // namespace
