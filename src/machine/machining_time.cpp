#include "machine/machining_time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "job/units.h"

namespace litho {

namespace {

// The slowest nominal rate a move is planned at (GRBL's): 1 mm/min.
constexpr double kMinimumSpeed = 1.0 / 60;
// Corners within this of a straight line or a full reversal are taken as one.
constexpr double kStraightCosine = 0.999999;
constexpr double kUnlimitedSq = 1e38;
// Coordinates are held within 1000 km of the origin, so that any number a
// file may hold makes finite moves and step counts that fit.
constexpr double kFarthestMm = 1e9;

// llround for the coordinates here (well within 2^52 steps): the fraction
// left after truncation is exact, so the halves round away from zero as
// llround does, without its library call.
int64_t RoundToWhole(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::llround(x);
  const int64_t whole = static_cast<int64_t>(x);
  const double fraction = x - double(whole);
  return whole + int64_t(fraction >= 0.5) - int64_t(fraction <= -0.5);
}

// A value the same on every axis, limited along the direction of a vector
// of the given length so that no axis passes it: the largest v with
// v * |u_i| <= limit on every axis of the unit vector u.
[[gnu::always_inline]] inline double AlongDirection(double limit, double x, double y, double z, double length) {
  const double largest = std::max(std::max(std::fabs(x), std::fabs(y)), std::fabs(z));
  return limit * (length / largest);
}

// The same with each axis's own limit, as GRBL's planner limits a block
// (limit_value_by_axis_maximum): the largest v with v * |u_i| <= limit_i on
// every axis that the move's unit vector u uses. An axis the vector leaves
// alone gives an infinite limit (length / 0), or none at all (0 / 0, not a
// number) for a vector of no length, and std::min keeps the value it has
// over either. With the same limit on every axis it is AlongDirection's
// value to the bit: the axis of the largest component gives the same
// product, and the others no less.
[[gnu::always_inline]] inline double AlongAxes(const double limits[3], double x, double y, double z, double length) {
  const double alongX = limits[0] * (length / std::fabs(x));
  const double alongY = limits[1] * (length / std::fabs(y));
  const double alongZ = limits[2] * (length / std::fabs(z));
  return std::min(std::min(std::min(HUGE_VAL, alongX), alongY), alongZ);
}

// The seconds of one move: up from the entry speed at the acceleration,
// along at its nominal speed, and down to the exit speed; a triangle when
// the move is too short to reach the nominal speed (when the ramps up and
// down, `ramps` mm, are longer than the move). Both shapes are worked out,
// the choice left to the caller.
struct Profile {
  double trapezoid, triangle, ramps;
};

// (Always inline: the loops built for AVX2 would call it otherwise.)
[[gnu::always_inline]] inline Profile ProfileSeconds(double mm, double acceleration, double nominal, double entrySq, double exitSq) {
  const double entry = std::sqrt(entrySq), exit = std::sqrt(exitSq);
  const double nominalSq = nominal * nominal;
  const double perAcceleration = 1 / acceleration;
  const double up = (nominalSq - entrySq) * 0.5 * perAcceleration;
  const double down = (nominalSq - exitSq) * 0.5 * perAcceleration;
  const double trapezoid = (2 * nominal - entry - exit) * perAcceleration + (mm - up - down) / nominal;
  const double peakSq = std::max(std::max(0.5 * (entrySq + exitSq) + acceleration * mm, entrySq), exitSq);
  const double peak = std::sqrt(peakSq);
  const double triangle = (2 * peak - entry - exit) * perAcceleration;
  return {trapezoid, triangle, up + down};
}

}  // namespace

void MoveDeltas::Reserve(size_t n) {
  if (count + n <= rapid.size()) return;
  const size_t size = std::max(count + n, 2 * rapid.size());
  for (std::vector<double>* v : {&delta[0], &delta[1], &delta[2], &feedSpeed, &atRapidRate, &fromStandstill}) {
    v->resize(size);
  }
  rapid.resize(size);
}

void ShapedMoves::Reserve(size_t n) {
  if (count + n <= mm.size()) return;
  const size_t size = std::max(count + n, 2 * mm.size());
  for (std::vector<double>* v : {&mm, &acceleration, &nominal, &speedUpSq, &maxEntrySq}) v->resize(size);
}

void RunBlocks::Reserve(size_t n) {
  if (n <= mm.size()) return;
  for (std::vector<double>* v : {&mm, &acceleration, &nominal, &entrySq, &exitSq}) v->resize(n);
}

MoveReader::MoveReader(const MachineLimits& limits) : limits_(limits), mmPerStep_(1 / limits.stepsPerMm) {}

void MoveReader::AddTotals(MachiningTime& t) const {
  t.lines = result_.lines;
  t.moves = result_.moves;
  t.passes = result_.moves > 0 ? result_.passes + 1 : 0;
  t.inches = inches_;
}

// The program's state along the lines, and the moves they make. (The
// state is held in locals the while, so that the compiler keeps it in
// registers: it could not tell the members from the arrays written.)
void MoveReader::Read(std::span<const GCodeLine> lines, MoveDeltas& moves) {
  moves.Reserve(lines.size());
  const size_t at = moves.count;
  size_t n = at;
  double* const dx = moves.delta[0].data();
  double* const dy = moves.delta[1].data();
  double* const dz = moves.delta[2].data();
  double* const feedSpeedOf = moves.feedSpeed.data();
  double* const atRapidRate = moves.atRapidRate.data();
  double* const fromStandstill = moves.fromStandstill.data();
  uint8_t* const rapid = moves.rapid.data();
  const bool rounded = limits_.stepsPerMm > 0;
  const double stepsPerMm = limits_.stepsPerMm, mmPerStep = mmPerStep_;
  bool rapidMode = rapidMode_, relative = relative_, inches = inches_, running = running_;
  double feed = feed_, feedSpeed = feedSpeed_;
  double position[3] = {position_[0], position_[1], position_[2]};
  int64_t machineSteps[3] = {steps_[0], steps_[1], steps_[2]};
  double machineMm[3] = {machineMm_[0], machineMm_[1], machineMm_[2]};
  int64_t passes = result_.passes;
  for (const GCodeLine& line : lines) {
    if (line.nextPass) ++passes;
    // Arcs are timed as straight moves at the feed; G80 leaves the mode.
    if (line.motion == 0 || line.motion == 1 || line.motion == 2) rapidMode = line.motion == 0;
    if (line.inches >= 0) inches = line.inches == 1;
    if (line.relative >= 0) relative = line.relative == 1;

    // The units of the whole block apply to its numbers, whatever the order.
    const double scale = inches ? kMillimetresPerInch : 1.0;
    if (line.feedGiven) {
      feed = line.feed * scale;
      feedSpeed = feed / 60;
    }
    if (line.hasAxis[0] || line.hasAxis[1] || line.hasAxis[2]) {
      // The move as the machine makes it: between whole steps. An axis
      // the line does not give keeps its position, its steps (the rounded
      // position) and the machine's millimetres (the position).
      double delta[3];
      int64_t steps[3];
      bool moved = false;
      for (int a = 0; a < 3; ++a) {
        const double given = relative ? position[a] + line.axis[a] * scale : line.axis[a] * scale;
        position[a] = std::clamp(line.hasAxis[a] ? given : position[a], -kFarthestMm, kFarthestMm);
        if (rounded) {
          steps[a] = RoundToWhole(position[a] * stepsPerMm);
          delta[a] = double(steps[a] - machineSteps[a]) * mmPerStep;
          moved = moved || steps[a] != machineSteps[a];
        } else {
          steps[a] = 0;
          delta[a] = position[a] - machineMm[a];
          moved = moved || delta[a] != 0;
        }
      }
      if (moved) {  // else too short for a step: the machine stays
        for (int a = 0; a < 3; ++a) {
          machineSteps[a] = steps[a];
          machineMm[a] = position[a];
        }
        dx[n] = delta[0];
        dy[n] = delta[1];
        dz[n] = delta[2];
        feedSpeedOf[n] = feedSpeed;
        rapid[n] = rapidMode;
        atRapidRate[n] = rapidMode || feed <= 0 ? 1 : 0;
        fromStandstill[n] = running ? 0 : 1;
        running = true;
        ++n;
      }
    }
    if (line.programEnd) {
      moves.runOutAfter.push_back(n);
      running = false;
      rapidMode = false;  // the modes a program end restores
      relative = false;
    }
  }
  rapidMode_ = rapidMode;
  relative_ = relative;
  inches_ = inches;
  running_ = running;
  feed_ = feed;
  feedSpeed_ = feedSpeed;
  for (int a = 0; a < 3; ++a) {
    position_[a] = position[a];
    steps_[a] = machineSteps[a];
    machineMm_[a] = machineMm[a];
  }
  result_.passes = passes;
  result_.lines += lines.size();
  result_.moves += n - at;
  moves.count = n;
}

// A chunk of moves on their way to their figures, in arrays of one figure
// each: the moves as read, copied in, so that the compiler sees every
// array the loops read and write apart from the others; in unit and
// nominal, slot 0 is the move before the chunk's first, and move i is at
// i + 1.
struct MoveShaper::Chunk {
  double delta[3][kChunk];
  double feedSpeed[kChunk];
  bool rapid[kChunk];
  double atRapidRate[kChunk];
  double fromStandstill[kChunk];

  double mm[kChunk];
  double unit[3][kChunk + 1];
  double nominal[kChunk + 1];
  double acceleration[kChunk];
  double feedSeconds[kChunk];
  // The corners: their cosines, and the speed of each as a turn.
  double cosine[kChunk];
  double turnSq[kChunk];
};

MoveShaper::MoveShaper(const MachineLimits& limits)
    : limits_(limits), rapidSpeed_(limits.rapidRate / 60), chunk_(std::make_unique<Chunk>()) {
  for (int a = 0; a < 3; ++a) axisRapidSpeed_[a] = limits.axisRapidRate[a] / 60;
}

MoveShaper::~MoveShaper() = default;

void MoveShaper::AddTotals(MachiningTime& t) const {
  t.secondsAtProgrammedFeeds = secondsAtFeeds_.Value();
  t.cuttingMm = cuttingMm_.Value();
  t.rapidMm = rapidMm_.Value();
}

void MoveShaper::Shape(const MoveDeltas& moves, ShapedMoves& shaped) {
  shaped.Reserve(moves.count);
  const size_t at = shaped.count;
  for (const size_t end : moves.runOutAfter) shaped.runOutAfter.push_back(at + end);
  for (size_t from = 0; from < moves.count; from += kChunk) {
    ShapeChunk(moves, from, std::min(kChunk, moves.count - from), shaped, at + from);
  }
  shaped.count = at + moves.count;
}

void ShapeLines(std::span<const GCodeLine> lines, MoveReader& reader, MoveShaper& shaper, MoveDeltas& deltas,
                ShapedMoves& shaped) {
  constexpr size_t kLines = 256;
  while (!lines.empty()) {
    const size_t n = std::min(lines.size(), kLines);
    deltas.clear();
    reader.Read(lines.first(n), deltas);
    shaper.Shape(deltas, shaped);
    lines = lines.subspan(n);
  }
}

// The speed of the corner before each move: that of a circle tangent to
// both moves whose edge passes the corner at the junction deviation, at
// the acceleration along the corner's bisector (`along`, the acceleration
// limited along a vector); from a standstill when nothing is running.
template <typename Along>
[[gnu::always_inline]] inline void MoveShaper::Corners(Chunk& c, size_t n, double* maxEntrySq, const Along& along) const {
  // The speed of every corner is stored before any is chosen: the compiler
  // would otherwise work it out only where it is chosen, a branch.
  const double deviation = limits_.junctionDeviation;
  for (size_t i = 0; i < n; ++i) {
    const double px = c.unit[0][i], py = c.unit[1][i], pz = c.unit[2][i];
    const double ux = c.unit[0][i + 1], uy = c.unit[1][i + 1], uz = c.unit[2][i + 1];
    double cosine = 0;
    cosine -= px * ux;
    cosine -= py * uy;
    cosine -= pz * uz;
    const double bx = ux - px, by = uy - py, bz = uz - pz;
    const double length = std::sqrt(bx * bx + by * by + bz * bz);
    const double sinHalf = std::sqrt(0.5 * (1 - cosine));
    c.cosine[i] = cosine;
    c.turnSq[i] = along(bx, by, bz, length) * deviation * sinHalf / (1 - sinHalf);
  }
  for (size_t i = 0; i < n; ++i) {
    const double cosine = c.cosine[i];
    const double cornerSq = cosine < -kStraightCosine ? kUnlimitedSq : cosine <= kStraightCosine ? c.turnSq[i] : 0;
    const double slower = std::min(c.nominal[i + 1], c.nominal[i]);
    const double limitSq = std::min(slower * slower, cornerSq);
    maxEntrySq[i] = c.fromStandstill[i] != 0 ? 0 : limitSq;
  }
}

// Each move's length, direction, rate and acceleration, and the speed of
// the corner before it, from the move and the one before alone: the `n`
// moves from `from` into `shaped` from `at`. The loops hold no branch, so
// that the compiler may take several moves at once: where a value is
// chosen, both are worked out (a division by zero or the root of a
// negative number in the one not chosen costs nothing).
// (Built for AVX2 as well, chosen where the processor has it: four moves
// at a time in place of two, each one's divisions and roots rounded as the
// SSE2 ones are, and nothing fused, -ffp-contract=off being the build's.)
__attribute__((target_clones("avx2", "default"))) void MoveShaper::ShapeChunk(const MoveDeltas& moves, size_t from,
                                                                             size_t n, ShapedMoves& shaped,
                                                                             size_t at) {
  Chunk& c = *chunk_;
  for (int a = 0; a < 3; ++a) c.unit[a][0] = previousUnit_[a];
  c.nominal[0] = previousNominal_;
  for (int a = 0; a < 3; ++a) std::copy_n(moves.delta[a].data() + from, n, c.delta[a]);
  std::copy_n(moves.feedSpeed.data() + from, n, c.feedSpeed);
  std::copy_n(moves.atRapidRate.data() + from, n, c.atRapidRate);
  std::copy_n(moves.fromStandstill.data() + from, n, c.fromStandstill);
  for (size_t i = 0; i < n; ++i) c.rapid[i] = moves.rapid[from + i] != 0;
  const double* const dx = c.delta[0];
  const double* const dy = c.delta[1];
  const double* const dz = c.delta[2];
  for (size_t i = 0; i < n; ++i) {
    const double mm = std::sqrt(dx[i] * dx[i] + dy[i] * dy[i] + dz[i] * dz[i]);
    const double perMm = 1 / mm;
    c.unit[0][i + 1] = dx[i] * perMm;
    c.unit[1][i + 1] = dy[i] * perMm;
    c.unit[2][i + 1] = dz[i] * perMm;
    c.mm[i] = mm;
  }
  // nominal holds each move's rapid speed, then its nominal speed.
  if (limits_.perAxis) {
    const double accelerations[3] = {limits_.axisAcceleration[0], limits_.axisAcceleration[1],
                                     limits_.axisAcceleration[2]};
    const double rates[3] = {axisRapidSpeed_[0], axisRapidSpeed_[1], axisRapidSpeed_[2]};
    for (size_t i = 0; i < n; ++i) {
      c.acceleration[i] = AlongAxes(accelerations, dx[i], dy[i], dz[i], c.mm[i]);
      c.nominal[i + 1] = AlongAxes(rates, dx[i], dy[i], dz[i], c.mm[i]);
    }
  } else {
    const double acceleration = limits_.acceleration, rate = rapidSpeed_;
    for (size_t i = 0; i < n; ++i) {
      c.acceleration[i] = AlongDirection(acceleration, dx[i], dy[i], dz[i], c.mm[i]);
      c.nominal[i + 1] = AlongDirection(rate, dx[i], dy[i], dz[i], c.mm[i]);
    }
  }
  double* const mm = shaped.mm.data() + at;
  double* const acceleration = shaped.acceleration.data() + at;
  double* const nominal = shaped.nominal.data() + at;
  double* const speedUpSq = shaped.speedUpSq.data() + at;
  double* const maxEntrySq = shaped.maxEntrySq.data() + at;
  for (size_t i = 0; i < n; ++i) {
    const double rapidSpeed = c.nominal[i + 1];
    const double fed = std::min(c.feedSpeed[i], rapidSpeed);
    c.nominal[i + 1] = std::max(c.atRapidRate[i] != 0 ? rapidSpeed : fed, kMinimumSpeed);
    mm[i] = c.mm[i];
    acceleration[i] = c.acceleration[i];
    nominal[i] = c.nominal[i + 1];
    speedUpSq[i] = 2 * c.acceleration[i] * c.mm[i];
  }
  for (size_t i = 0; i < n; ++i) c.feedSeconds[i] = c.mm[i] / c.nominal[i + 1];
  secondsAtFeeds_.Add(c.feedSeconds, n);
  // The lengths, rapid or cutting, a run of either at a time.
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && c.rapid[end] == c.rapid[i]) ++end;
    (c.rapid[i] ? rapidMm_ : cuttingMm_).Add(c.mm + i, end - i);
    i = end;
  }

  if (limits_.perAxis) {
    Corners(c, n, maxEntrySq, [this](double x, double y, double z, double length) {
      return AlongAxes(limits_.axisAcceleration, x, y, z, length);
    });
  } else {
    Corners(c, n, maxEntrySq, [this](double x, double y, double z, double length) {
      return AlongDirection(limits_.acceleration, x, y, z, length);
    });
  }
  if (n > 0) {
    for (int a = 0; a < 3; ++a) previousUnit_[a] = c.unit[a][n];
    previousNominal_ = c.nominal[n];
  }
}

BlockPlanner::BlockPlanner(const MachineLimits& limits, size_t room, Ran ran)
    : blocks_(uint64_t(std::max(3, limits.plannerBlocks))), run_(std::max<size_t>(room, 1)), ran_(std::move(ran)) {
  uint64_t ring = 4;
  while (ring < blocks_) ring *= 2;
  ring_.resize(ring);
  ringMask_ = ring - 1;
}

BlockPlanner::~BlockPlanner() = default;

// The moves into the look-ahead, in order, and the program ends among them.
void BlockPlanner::Plan(const ShapedMoves& moves) {
  const size_t n = moves.count;
  size_t runOut = 0;
  const size_t runOuts = moves.runOutAfter.size();
  for (size_t i = 0; i < n; ++i) {
    for (; runOut < runOuts && moves.runOutAfter[runOut] == i; ++runOut) RunOut();
    // No room in the look-ahead: the oldest block runs first.
    if (head_ - tail_ == blocks_ - 1) RunOldestBlock();
    At(head_) = Block{moves.speedUpSq[i], moves.maxEntrySq[i], 0, moves.mm[i], moves.acceleration[i],
                      moves.nominal[i]};
    ++head_;
    Replan();
  }
  for (; runOut < runOuts; ++runOut) RunOut();
}

// Brings the plan up to date after a new block: backwards from the newest
// block, which must be able to stop, each entry as fast as the corner
// allows and the block can slow down from; then forwards, each entry no
// faster than the block before can speed up to. Blocks up to planned_ are
// final: they were reached at full acceleration or at their top speed, and
// no block added later can make them faster.
//
// Each block after planned_ holds the entry the backward pass gave it from
// the block after it (or its limit), and the forward pass found nothing to
// change in it; so where the backward pass leaves a block as it was, the
// blocks before it would come out as they are, and the forward pass would
// pass them by: both passes start and end there.
void BlockPlanner::Replan() {
  const uint64_t newest = head_ - 1;
  if (newest == planned_) return;
  double afterSq;
  {
    Block& b = At(newest);
    b.entrySq = afterSq = std::min(b.maxEntrySq, b.speedUpSq);
  }
  uint64_t from = planned_;
  for (uint64_t k = newest - 1; k != planned_; --k) {
    Block& b = At(k);
    if (b.entrySq == b.maxEntrySq) {
      from = k;
      break;
    }
    const double entrySq = std::min(b.maxEntrySq, afterSq + b.speedUpSq);
    if (entrySq == b.entrySq) {
      from = k;
      break;
    }
    b.entrySq = afterSq = entrySq;
  }
  const Block& start = At(from);
  double beforeSq = start.entrySq, beforeSpeedUpSq = start.speedUpSq;
  // (Without branches: which blocks change follows the program's shape,
  // which no predictor follows.)
  uint64_t planned = planned_;
  for (uint64_t k = from + 1; k != head_; ++k) {
    Block& b = At(k);
    const double reachable = beforeSq + beforeSpeedUpSq;
    const bool slower = (beforeSq < b.entrySq) & (reachable < b.entrySq);
    const double entrySq = slower ? reachable : b.entrySq;
    b.entrySq = entrySq;
    planned = slower | (entrySq == b.maxEntrySq) ? k : planned;
    beforeSq = entrySq;
    beforeSpeedUpSq = b.speedUpSq;
  }
  planned_ = planned;
}

// The oldest block runs: its speeds are final, and it goes with the other
// blocks run to have its seconds worked out.
void BlockPlanner::RunOldestBlock() {
  RunBlocks& r = run_;
  if (r.count == r.room()) ran_(r);
  const Block& b = At(tail_);
  const uint64_t next = tail_ + 1;
  r.mm[r.count] = b.mm;
  r.acceleration[r.count] = b.acceleration;
  r.nominal[r.count] = b.nominalSpeed;
  r.entrySq[r.count] = b.entrySq;
  r.exitSq[r.count] = next == head_ ? 0 : At(next).entrySq;
  ++r.count;
  if (planned_ == tail_) planned_ = next;
  tail_ = next;
}

void BlockPlanner::RunOut() {
  while (tail_ != head_) RunOldestBlock();
}

void BlockPlanner::Finish() {
  RunOut();
  if (run_.count > 0) ran_(run_);
}

// Both shapes of a few blocks' seconds, and which is theirs.
struct BlockSeconds::Shapes {
  double trapezoid[kRoom], triangle[kRoom], ramps[kRoom];
};

BlockSeconds::BlockSeconds() : shapes_(std::make_unique<Shapes>()) {}

BlockSeconds::~BlockSeconds() = default;

// The seconds of the blocks run, in order, a few hundred at a time (for
// AVX2 as well, as ShapeChunk).
__attribute__((target_clones("avx2", "default"))) void BlockSeconds::Add(const RunBlocks& run) {
  Shapes& s = *shapes_;
  for (size_t from = 0; from < run.count; from += kRoom) {
    const size_t n = std::min(kRoom, run.count - from);
    const double* const mm = run.mm.data() + from;
    const double* const acceleration = run.acceleration.data() + from;
    const double* const nominal = run.nominal.data() + from;
    const double* const entrySq = run.entrySq.data() + from;
    const double* const exitSq = run.exitSq.data() + from;
    // Both shapes of every block are stored before any is chosen, so that
    // the compiler does not work out each only where it is chosen.
    for (size_t i = 0; i < n; ++i) {
      const Profile p = ProfileSeconds(mm[i], acceleration[i], nominal[i], entrySq[i], exitSq[i]);
      s.trapezoid[i] = p.trapezoid;
      s.triangle[i] = p.triangle;
      s.ramps[i] = p.ramps;
    }
    for (size_t i = 0; i < n; ++i) s.trapezoid[i] = s.ramps[i] <= mm[i] ? s.trapezoid[i] : s.triangle[i];
    seconds_.Add(s.trapezoid, n);
  }
}

MachiningTimeEstimator::MachiningTimeEstimator(const MachineLimits& limits)
    : reader_(limits),
      shaper_(limits),
      planner_(limits, BlockSeconds::kRoom, [this](RunBlocks& run) {
        seconds_.Add(run);
        run.clear();
      }) {
  pending_.reserve(kBatch);
}

void MachiningTimeEstimator::AddText(std::string_view text) {
  lines_.Add(text, [this](std::string_view line) { AddLine(line); });
}

void MachiningTimeEstimator::AddLine(std::string_view line) { AddLine(ReadGCodeLine(line)); }

void MachiningTimeEstimator::AddLine(const GCodeLine& line) {
  pending_.push_back(line);
  if (pending_.size() == kBatch) AddPending();
}

void MachiningTimeEstimator::AddPending() {
  std::vector<GCodeLine> lines;
  lines.swap(pending_);
  AddLines(lines);
  lines.clear();
  pending_.swap(lines);
}

void MachiningTimeEstimator::AddLines(std::span<const GCodeLine> lines) {
  if (!pending_.empty()) AddPending();
  while (!lines.empty()) {
    const size_t n = std::min(lines.size(), kBatch);
    moves_.clear();
    ShapeLines(lines.first(n), reader_, shaper_, deltas_, moves_);
    planner_.Plan(moves_);
    lines = lines.subspan(n);
  }
}

MachiningTime MachiningTimeEstimator::Finish() {
  lines_.Finish([this](std::string_view line) { AddLine(line); });
  if (!pending_.empty()) AddPending();
  planner_.Finish();
  MachiningTime t;
  reader_.AddTotals(t);
  shaper_.AddTotals(t);
  t.seconds = seconds_.Value();
  return t;
}

MachiningTime EstimateMachiningTime(std::string_view program, const MachineLimits& limits) {
  MachiningTimeEstimator estimator(limits);
  estimator.AddText(program);
  return estimator.Finish();
}

MachiningTime EstimateMachiningTimeOfFile(const std::string& fileName, const MachineLimits& limits) {
  auto fail = [&fileName](int error) {
    return RunError("Cannot read file " + fileName + ": " + std::strerror(error));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!file) throw fail(errno);
  MachiningTimeEstimator estimator(limits);
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    estimator.AddText(std::string_view(buffer.data(), got));
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) throw fail(errno ? errno : EIO);
  return estimator.Finish();
}

namespace {

std::string Grouped(uint64_t n, char groupMark) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += groupMark;
    out += digits[i];
  }
  return out;
}

// Times beyond this are told as "over": a machine set to a crawl (an
// acceleration of 1e-300) would take longer than any number fits.
constexpr double kLongestTold = 1e6 * 3600;

std::string Duration(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 59.5) return std::to_string(std::llround(seconds)) + " s";
  const long long minutes = std::llround(seconds / 60);
  if (minutes < 60) return std::to_string(minutes) + " min";
  std::string text = std::to_string(minutes / 60) + " h";
  if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " min";
  return text;
}

}  // namespace

std::string MachiningTimeText(const MachiningTime& time, char decimalSeparator) {
  const char groupMark = decimalSeparator == ',' ? '.' : ',';
  const double length = time.inches ? time.cuttingMm / (12 * kMillimetresPerInch) : time.cuttingMm / 1000;
  std::string lengthText;
  if (length < 9.95) {
    const long long tenths = std::llround(length * 10);
    lengthText = std::to_string(tenths / 10) + decimalSeparator + std::to_string(tenths % 10);
  } else {
    lengthText = Grouped(uint64_t(std::llround(length)), groupMark);
  }
  const std::string told = time.seconds < kLongestTold
                               ? "about " + Duration(time.seconds)
                               : "over " + Grouped(uint64_t(kLongestTold / 3600), groupMark) + " h";
  return "Machining time " + told + " (" + std::to_string(time.passes) +
         (time.passes == 1 ? " pass, " : " passes, ") + Grouped(time.lines, groupMark) + " lines, " + lengthText +
         (time.inches ? " ft" : " m") + " of cutting)";
}

}  // namespace litho
