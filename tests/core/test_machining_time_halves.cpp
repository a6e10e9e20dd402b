// The machining time estimate as the program runs it (a chunk of lines at a
// time, the moves' figures apart from the look-ahead, the look-ahead's
// passes cut short where nothing changes, the stages on one thread, two or
// four) against the plain estimate: one line at a time, both passes
// over the whole look-ahead after every block, as GRBL's planner runs
// them. The same to the bit on varied programs and machines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gcode/gcode_line.h"
#include "gcode/text_lines.h"
#include "machine/line_planner.h"
#include "machine/machining_time.h"
#include "same_time.h"

namespace {

using litho::GCodeLine;
using litho::LinePlanner;
using litho::MachineLimits;
using litho::MachiningTime;
using litho::MachiningTotal;
using litho::testing::ExpectSameTime;

// The plain estimate: the same arithmetic in the same order, one line at a
// time, nothing held back or cut short.
class PlainEstimate {
 public:
  // One slot of the ring stays empty so that a full ring differs from an empty one: 16 slots hold
  // 15 blocks. Fewer than 3 slots would not do, since running the oldest block to make room must
  // still leave one for the next corner.
  explicit PlainEstimate(const MachineLimits& m) : m_(m), ring_(size_t(std::max(3, m.plannerBlocks))) {}

  // The modes, units and feed of a line are taken before its axes, wherever the words stand in it:
  // F10 G20 G1 X1 gives a feed of 254 mm/min and a move to 25.4 mm. The program end comes last, so
  // a move on the same line still counts.
  void Add(const GCodeLine& line) {
    ++t_.lines;
    if (line.nextPass) ++t_.passes;
    // Motion 2 is a feed move like 1, timed along the straight line to its end point. Other values
    // leave the mode as it was.
    if (line.motion == 0 || line.motion == 1 || line.motion == 2) rapidMode_ = line.motion == 0;
    if (line.inches >= 0) inches_ = line.inches == 1;
    if (line.relative >= 0) relative_ = line.relative == 1;
    const double scale = inches_ ? 25.4 : 1.0;
    // Kept in mm/min from here on, so a later change of units does not alter a feed already given.
    if (line.feedGiven) feed_ = line.feed * scale;
    if (line.hasAxis[0] || line.hasAxis[1] || line.hasAxis[2]) {
      for (int a = 0; a < 3; ++a) {
        if (!line.hasAxis[a]) continue;
        // Relative moves add to the programmed position, not to the one rounded to steps, so
        // rounding does not build up over many of them.
        const double p = relative_ ? position_[a] + line.axis[a] * scale : line.axis[a] * scale;
        // Keeps the squares and lengths in Move finite when a number in the program is absurdly
        // large.
        position_[a] = std::clamp(p, -1e9, 1e9);
      }
      Move();
    }
    // The blocks held are run down to a stop, and the empty ring makes the next move start from
    // rest. Feed and units stay; motion goes to feed moves and positions to absolute.
    if (line.programEnd) {
      while (tail_ != head_) RunOldest();
      rapidMode_ = false;
      relative_ = false;
    }
  }

  // Runs what the ring still holds before the totals are read. A program with moves has one pass
  // more than it has next-pass comments; without moves it has none.
  MachiningTime Finish() {
    while (tail_ != head_) RunOldest();
    MachiningTime t = t_;
    t.seconds = seconds_.Value();
    t.secondsAtProgrammedFeeds = feeds_.Value();
    t.cuttingMm = cutting_.Value();
    t.rapidMm = rapid_.Value();
    t.passes = t_.moves > 0 ? t_.passes + 1 : 0;
    t.inches = inches_;
    return t;
  }

 private:
  // Lengths are in mm and speeds in mm/s, with entry speeds held as squares because v^2 changes by
  // 2 a d over a distance d. entrySq never exceeds maxEntrySq.
  struct Block {
    double mm, acceleration, nominal, maxEntrySq, entrySq;
  };

  // The limit holds for the axis that moves most, so the rate along the move is higher: for X 3 Y
  // 4 it is 5 / 4 of the limit.
  static double Along(double limit, const double v[3], double length) {
    return limit * (length / std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}));
  }
  // The axis that reaches its own limit first decides. With 2000 on X and 600 on Z, a move of X 3
  // Z 4 could go at 3333 for X but only 750 for Z, so 750. Axes at rest are skipped, which also
  // avoids a division by zero.
  static double AlongAxes(const double limits[3], const double v[3], double length) {
    double value = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
      if (v[a] != 0) value = std::min(value, limits[a] * (length / std::fabs(v[a])));
    }
    return value;
  }
  double Acceleration(const double v[3], double length) const {
    return m_.perAxis ? AlongAxes(m_.axisAcceleration, v, length) : Along(m_.acceleration, v, length);
  }

  // Turns the new position into a block: its length, its speed and the highest speed at its entry.
  // The order matters: room is made in the ring before the corner is worked out, and head_ moves
  // on before Replan looks for the newest block.
  void Move() {
    double delta[3];
    int64_t steps[3] = {0, 0, 0};
    bool moves = false;
    for (int a = 0; a < 3; ++a) {
      if (m_.stepsPerMm > 0) {
        // The difference is taken between rounded positions, so moves too small for a step add up
        // until one is reached. At 3.7 steps per mm, X0.1 is 0.37 of a step and no move; X0.2
        // after it is 0.74, rounded to one step of 0.27 mm.
        steps[a] = std::llround(position_[a] * m_.stepsPerMm);
        delta[a] = double(steps[a] - steps_[a]) * (1 / m_.stepsPerMm);
        moves = moves || steps[a] != steps_[a];
      } else {
        delta[a] = position_[a] - machine_[a];
        moves = moves || delta[a] != 0;
      }
    }
    // Also keeps a length of zero from the division below.
    if (!moves) return;
    for (int a = 0; a < 3; ++a) {
      steps_[a] = steps[a];
      machine_[a] = position_[a];
    }
    const double mm = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    const double perMm = 1 / mm;
    const double unit[3] = {delta[0] * perMm, delta[1] * perMm, delta[2] * perMm};
    double rates[3];
    for (int a = 0; a < 3; ++a) rates[a] = m_.axisRapidRate[a] / 60;
    const double rapidSpeed = m_.perAxis ? AlongAxes(rates, delta, mm) : Along(m_.rapidRate / 60, delta, mm);
    Block b{mm, Acceleration(delta, mm), 0, 0, 0};
    // Without a feed above 0 the move goes at the rapid speed, and a feed is capped by it. The
    // floor of 1 mm/min keeps the divisions by this speed finite.
    b.nominal = std::max(rapidMode_ || feed_ <= 0 ? rapidSpeed : std::min(feed_ / 60, rapidSpeed), 1.0 / 60);
    ++t_.moves;
    feeds_.Add(mm / b.nominal);
    (rapidMode_ ? rapid_ : cutting_).Add(mm);
    // head_ must not catch up with tail_, as equal indices mean an empty ring.
    if (Next(head_) == tail_) RunOldest();
    // Stays 0, a start from rest, when no block is waiting: at the first move and after a program
    // end.
    double cornerSq = 0;
    if (head_ != tail_) {
      double cosine = 0, bisector[3];
      // This is minus the dot product of the two directions: -1 straight on, 0 at a right angle, 1
      // for a reversal.
      for (int a = 0; a < 3; ++a) {
        cosine -= previousUnit_[a] * unit[a];
        bisector[a] = unit[a] - previousUnit_[a];
      }
      if (cosine < -0.999999) {
        // Straight on, the corner sets no limit and the two speeds decide. The formula below would
        // divide by zero here, as sinHalf reaches 1. A reversal takes neither branch and keeps the
        // 0.
        cornerSq = 1e38;
      } else if (cosine <= 0.999999) {
        const double length =
            std::sqrt(bisector[0] * bisector[0] + bisector[1] * bisector[1] + bisector[2] * bisector[2]);
        const double sinHalf = std::sqrt(0.5 * (1 - cosine));
        // With an acceleration of 100 and a deviation of 0.01, a turn from X to Y has the bisector
        // (-1, 1), so 141.4 along it; sinHalf is 0.7071 and v^2 comes to 3.414.
        cornerSq = Acceleration(bisector, length) * m_.junctionDeviation * sinHalf / (1 - sinHalf);
      }
    }
    const double slower = std::min(b.nominal, previousNominal_);
    b.maxEntrySq = std::min(slower * slower, cornerSq);
    previousNominal_ = b.nominal;
    std::copy(unit, unit + 3, previousUnit_);
    ring_[head_] = b;
    head_ = Next(head_);
    Replan();
  }

  // Both passes over every block after the last final one.
  void Replan() {
    // A lone block is itself the last final one and keeps its entry of 0.
    const size_t newest = Previous(head_);
    if (newest == planned_) return;
    // The newest block must be able to stop at its end, as nothing is known to follow it. At 10
    // mm/s^2 and 0.04 mm that allows v^2 = 0.8; the pass back then allows 1.6 for the block before
    // it, 2.4 for the next, up to each one's limit.
    ring_[newest].entrySq = std::min(ring_[newest].maxEntrySq, 2 * ring_[newest].acceleration * ring_[newest].mm);
    for (size_t after = newest, k = Previous(newest); k != planned_; after = k, k = Previous(k)) {
      Block& b = ring_[k];
      if (b.entrySq != b.maxEntrySq) b.entrySq = std::min(b.maxEntrySq, ring_[after].entrySq + 2 * b.acceleration * b.mm);
    }
    // Going forward, an entry that cannot be reached by speeding up over the block before is
    // lowered. Such an entry is final, as later blocks cannot raise it, and so is one at its
    // maximum; planned_ moves up to it and later passes start there.
    for (size_t before = planned_, k = Next(planned_); k != head_; before = k, k = Next(k)) {
      const Block& p = ring_[before];
      Block& b = ring_[k];
      if (p.entrySq < b.entrySq && p.entrySq + 2 * p.acceleration * p.mm < b.entrySq) {
        b.entrySq = p.entrySq + 2 * p.acceleration * p.mm;
        planned_ = k;
      }
      if (b.entrySq == b.maxEntrySq) planned_ = k;
    }
  }

  // Times the oldest block from its entry to the entry of the next one, or to a stop if none
  // follows, and frees its slot.
  void RunOldest() {
    const Block& b = ring_[tail_];
    const size_t next = Next(tail_);
    const double exitSq = next == head_ ? 0 : ring_[next].entrySq;
    const double entry = std::sqrt(b.entrySq), exit = std::sqrt(exitSq);
    const double perAcceleration = 1 / b.acceleration;
    const double up = (b.nominal * b.nominal - b.entrySq) * 0.5 * perAcceleration;
    const double down = (b.nominal * b.nominal - exitSq) * 0.5 * perAcceleration;
    // Up and down are the distances spent changing speed. From rest to rest over 1 mm at 10 mm/s
    // and 100 mm/s^2 each is 0.5 mm, which just fits: 20 / 100 = 0.2 s.
    if (up + down <= b.mm) {
      seconds_.Add((2 * b.nominal - entry - exit) * perAcceleration + (b.mm - up - down) / b.nominal);
    } else {
      // The feed is not reached. Over 0.16 mm from rest to rest at 100 mm/s^2 the peak is sqrt(16)
      // = 4 mm/s, and the time 8 / 100 = 0.08 s. Taking the larger of the ends as well keeps
      // rounding from putting the peak below either.
      const double peak = std::sqrt(std::max({0.5 * (b.entrySq + exitSq) + b.acceleration * b.mm, b.entrySq, exitSq}));
      seconds_.Add((2 * peak - entry - exit) * perAcceleration);
    }
    // The exit speed just used is the next block's entry, so that entry must not change any more.
    // In an emptied ring this also puts planned_ on the slot the next block will take.
    if (planned_ == tail_) planned_ = next;
    tail_ = next;
  }

  size_t Next(size_t i) const { return i + 1 == ring_.size() ? 0 : i + 1; }
  size_t Previous(size_t i) const { return (i == 0 ? ring_.size() : i) - 1; }

  MachineLimits m_;
  MachiningTime t_;
  bool rapidMode_ = true, relative_ = false, inches_ = false;
  // The feed is in mm/min. position_ is where the program has got to; machine_ is where the last
  // counted move ended, read only when positions are not rounded to steps.
  double feed_ = 0, position_[3] = {0, 0, 0}, machine_[3] = {0, 0, 0};
  int64_t steps_[3] = {0, 0, 0};
  std::vector<Block> ring_;
  // Blocks wait from tail_ up to but not including head_. planned_ is the last one whose entry
  // speed is final.
  size_t tail_ = 0, head_ = 0, planned_ = 0;
  double previousUnit_[3] = {0, 0, 0}, previousNominal_ = 0;
  MachiningTotal seconds_, feeds_, cutting_, rapid_;
};

// A program of every kind of line the estimate reads: scanlines of short
// moves with a wavy Z, moves of less than a step, rapids, arcs, feeds (none
// yet, and 0), inches, relative moves, pass comments, program ends on the
// way and numbers beyond any machine.
std::string VariedProgram(unsigned seed, int lines) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  // A number from -scale to scale with none to four decimals, so feeds made with it can be
  // negative too.
  auto number = [&](double scale) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", pick(5), (double(random()) / random.max() * 2 - 1) * scale);
    return std::string(text);
  };
  std::string program;
  double x = 0;
  for (int i = 0; i < lines; ++i) {
    // The share of each kind in a hundred: 16 go to the rarer lines, the other 84 to the short
    // scanline moves.
    const int kind = pick(100);
    std::string line;
    if (kind < 2) line = "(Go back to beginning for next pass)";
    else if (kind < 3) line = pick(2) ? "G20" : "G21";
    else if (kind < 4) line = pick(2) ? "G91" : "G90";
    else if (kind < 5) line = "F" + (pick(8) ? number(2000) : std::string("0"));
    else if (kind < 6) line = pick(2) ? "M30" : "M2";
    else if (kind < 7) line = "G0 Z" + number(10);
    else if (kind < 8) line = "G2 X" + number(50) + " Y" + number(50);
    else if (kind < 9) line = "G80 (no motion) T0 S1000";
    else if (kind < 10) line = "G1 X" + number(100) + " Y" + number(100) + " Z" + number(3) + " F" + number(1500);
    else if (kind < 12) line = "G0 X" + number(100) + " Y" + number(100);
    else if (kind < 13) line = "Y" + number(100);
    else if (kind < 15) line = "X" + std::to_string(x + 0.001 * pick(3));  // less than a step
    else if (kind < 16) line = "G1 X" + std::string(40, '9') + " Y1e99";
    else {
      // Steps of 0.0243, 0.0486 or 0.0729 mm, one in twenty of them backwards, so that the planner
      // meets reversals as well as nearly straight runs.
      x += 0.0243 * (1 + pick(3)) * (pick(20) ? 1 : -1);
      char text[60];
      // One format in four has no Z; the extra argument is then ignored by snprintf.
      std::snprintf(text, sizeof text, pick(4) ? "G1 X%.4f Z%.4f" : "G1 X%.4f", x,
                    -std::fabs(std::sin(x * 7)) - 0.01 * pick(7));
      line = text;
    }
    program += line + (pick(2) ? "\r\n" : "\n");
  }
  return program;
}

std::vector<MachineLimits> VariedMachines() {
  // The first machine keeps the defaults.
  std::vector<MachineLimits> machines(6);
  machines[1].acceleration = 10;
  machines[1].plannerBlocks = 3;
  machines[2].stepsPerMm = 0;  // not rounded to steps
  machines[2].plannerBlocks = 5;
  machines[3].perAxis = true;  // each axis its own, Z the slowest
  machines[3].axisRapidRate[2] = 600;
  machines[3].axisAcceleration[0] = 800;
  machines[3].axisAcceleration[2] = 50;
  machines[4].junctionDeviation = 0.05;
  // A step is about 0.27 mm here, so a short X move often ends on the step it began on.
  machines[4].stepsPerMm = 3.7;
  machines[4].plannerBlocks = 100;
  machines[5].acceleration = 2000;
  machines[5].rapidRate = 6000;
  machines[5].plannerBlocks = 24;
  return machines;
}

// The plain estimate and the planners get the same lines already read, so a difference between
// them comes from the estimating and not from the reading.
std::vector<GCodeLine> LinesOf(const std::string& program) {
  std::vector<GCodeLine> lines;
  litho::TextLines text;
  text.Add(program, [&](std::string_view line) { lines.push_back(litho::ReadGCodeLine(line)); });
  text.Finish([&](std::string_view line) { lines.push_back(litho::ReadGCodeLine(line)); });
  return lines;
}

constexpr LinePlanner::Threads kLayouts[] = {LinePlanner::Threads::One, LinePlanner::Threads::Two};

TEST(MachiningTimeHalves, EveryWayOfRunningTheEstimateIsThePlainOneToTheBit) {
  const std::vector<MachineLimits> machines = VariedMachines();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const std::string program = VariedProgram(seed, seed == 1 ? 30000 : 4000);
    const std::vector<GCodeLine> lines = LinesOf(program);
    for (size_t m = 0; m < machines.size(); ++m) {
      SCOPED_TRACE("program " + std::to_string(seed) + ", machine " + std::to_string(m));
      PlainEstimate plain(machines[m]);
      for (const GCodeLine& line : lines) plain.Add(line);
      const MachiningTime want = plain.Finish();
      // Guards against a program with so few moves that equal times would show little.
      ASSERT_GT(want.moves, 100u);

      ExpectSameTime(litho::EstimateMachiningTime(program, machines[m]), want);

      // Lines one at a time and in pieces of every size, mixed.
      std::mt19937 random(seed * 31 + unsigned(m));
      litho::MachiningTimeEstimator pieces(machines[m]);
      for (size_t i = 0; i < lines.size();) {
        // May be 0, in which case nothing is added and the next round draws again. Multiples of 3
        // go in line by line, the rest as one span.
        const size_t n = std::min(lines.size() - i, size_t(random() % 700));
        if (n % 3 == 0) {
          for (size_t k = i; k < i + n; ++k) pieces.AddLine(lines[k]);
        } else {
          pieces.AddLines(std::span<const GCodeLine>(lines).subspan(i, n));
        }
        i += n;
      }
      ExpectSameTime(pieces.Finish(), want);

      // Planned on one thread and on two, in batches of uneven sizes: short
      // ones, and long ones.
      for (const size_t longest : {size_t(3000), size_t(50000)}) {
        for (const LinePlanner::Threads threads : kLayouts) {
          SCOPED_TRACE("batches up to " + std::to_string(longest) + ", threads " + std::to_string(int(threads)));
          LinePlanner planner(machines[m], 1 + m % 3, threads);
          for (size_t i = 0; i < lines.size();) {
            // At least one line each time, so the loop always moves on.
            const size_t n = std::min(lines.size() - i, size_t(1 + random() % longest));
            std::vector<GCodeLine> batch = planner.EmptyBatch();
            batch.assign(lines.begin() + long(i), lines.begin() + long(i + n));
            planner.Hand(std::move(batch));
            i += n;
          }
          ExpectSameTime(planner.Finish(), want);
        }
      }
    }
  }
}

// Nothing is compared here: the test passes if Stop, the late batch and the destructor all return.
TEST(MachiningTimeHalves, APlannerStoppedOnTheWayEndsAtOnce) {
  const std::vector<GCodeLine> lines = LinesOf(VariedProgram(9, 20000));
  for (const LinePlanner::Threads threads : kLayouts) {
    // The 40 batches of 400 lines use 16000 of the 20000; more than 50 would run past the end.
    for (size_t handed : {size_t(0), size_t(3), size_t(40)}) {
      LinePlanner planner(MachineLimits{}, 1, threads);
      for (size_t b = 0; b < handed; ++b) {
        std::vector<GCodeLine> batch = planner.EmptyBatch();
        batch.assign(lines.begin() + long(b * 400), lines.begin() + long(b * 400 + 400));
        planner.Hand(std::move(batch));
      }
      planner.Stop();
      std::vector<GCodeLine> late(lines.begin(), lines.begin() + 10);
      planner.Hand(std::move(late));  // taken for nothing once stopped
    }
  }
}

TEST(MachiningTimeHalves, APlannerStoppedWithItsStagesBusyOrWaitingEndsAtOnce) {
  // Long batches, so that Stop comes while every stage has work or waits
  // for room in the next; and a planner left without Finish or Stop.
  const std::vector<GCodeLine> lines = LinesOf(VariedProgram(10, 40000));
  for (const LinePlanner::Threads threads : kLayouts) {
    // Five batches of 8000 use up all 40000 lines, so a larger count needs a longer program.
    for (size_t handed : {size_t(1), size_t(2), size_t(5)}) {
      LinePlanner planner(MachineLimits{}, 1, threads);
      for (size_t b = 0; b < handed; ++b) {
        std::vector<GCodeLine> batch(lines.begin() + long(b * 8000), lines.begin() + long(b * 8000 + 8000));
        planner.Hand(std::move(batch));
      }
      // With two batches the planner is left to its destructor alone.
      if (handed != 2) planner.Stop();
    }
  }
}

TEST(MachiningTimeHalves, APlannerGivenNoLinesEstimatesAnEmptyProgram) {
  for (const LinePlanner::Threads threads : kLayouts) {
    LinePlanner planner(MachineLimits{}, 2, threads);
    planner.Hand(std::vector<GCodeLine>());
    ExpectSameTime(planner.Finish(), litho::EstimateMachiningTime(""));
  }
}

TEST(MachiningTimeHalves, TheStagesTakeThreadsByTheMachinesCores) {
  using T = LinePlanner::Threads;
  // Two threads start at 4 cores. The 0 stands for a count that is not known, as
  // std::thread::hardware_concurrency may return.
  const struct {
    unsigned cores;
    T threads;
  } cases[] = {{0, T::One}, {1, T::One}, {2, T::One}, {3, T::One}, {4, T::Two},
               {5, T::Two}, {6, T::Two}, {8, T::Two}, {15, T::Two}, {64, T::Two}};
  for (const auto& c : cases) EXPECT_EQ(LinePlanner::ForCores(c.cores), c.threads) << c.cores << " cores";
}

}  // namespace
