#include "machine/machining_time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/errors.h"

namespace litho {

namespace {

constexpr double kMmPerInch = 25.4;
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
  int64_t whole = static_cast<int64_t>(x);
  const double fraction = x - double(whole);
  if (fraction >= 0.5) ++whole;
  else if (fraction <= -0.5) --whole;
  return whole;
}

// A value the same on every axis, limited along the direction of a vector
// of the given length so that no axis passes it: the largest v with
// v * |u_i| <= limit on every axis of the unit vector u.
double AlongDirection(double limit, const double vector[3], double length) {
  const double largest = std::max({std::fabs(vector[0]), std::fabs(vector[1]), std::fabs(vector[2])});
  return limit * (length / largest);
}

// The same with each axis's own limit, as GRBL's planner limits a block
// (limit_value_by_axis_maximum): the largest v with v * |u_i| <= limit_i on
// every axis that the move's unit vector u uses. With the same limit on
// every axis it is AlongDirection's value to the bit: the axis of the
// largest component gives the same product, and the others no less.
double AlongAxes(const double limits[3], const double vector[3], double length) {
  double value = HUGE_VAL;
  for (int a = 0; a < 3; ++a) {
    if (vector[a] != 0) value = std::min(value, limits[a] * (length / std::fabs(vector[a])));
  }
  return value;
}

// The seconds of one move: up from the entry speed at the acceleration,
// along at its nominal speed, and down to the exit speed; a triangle when
// the move is too short to reach the nominal speed.
double ProfileSeconds(double mm, double acceleration, double nominal, double entrySq, double exitSq) {
  const double entry = std::sqrt(entrySq), exit = std::sqrt(exitSq);
  const double nominalSq = nominal * nominal;
  const double perAcceleration = 1 / acceleration;
  const double up = (nominalSq - entrySq) * 0.5 * perAcceleration;
  const double down = (nominalSq - exitSq) * 0.5 * perAcceleration;
  if (up + down <= mm) {
    return (2 * nominal - entry - exit) * perAcceleration + (mm - up - down) / nominal;
  }
  const double peakSq = std::max({0.5 * (entrySq + exitSq) + acceleration * mm, entrySq, exitSq});
  const double peak = std::sqrt(peakSq);
  return (2 * peak - entry - exit) * perAcceleration;
}

}  // namespace

MachiningTimeEstimator::MachiningTimeEstimator(const MachineLimits& limits)
    : limits_(limits), ring_(size_t(std::max(3, limits.plannerBlocks))) {
  for (int a = 0; a < 3; ++a) axisRapidSpeed_[a] = limits.axisRapidRate[a] / 60;
}

void MachiningTimeEstimator::AddText(std::string_view text) {
  lines_.Add(text, [this](std::string_view line) { AddLine(line); });
}

void MachiningTimeEstimator::AddLine(std::string_view line) { AddLine(ReadGCodeLine(line)); }

void MachiningTimeEstimator::AddLine(const GCodeLine& line) {
  ++result_.lines;
  if (line.nextPass) ++result_.passes;
  // Arcs are timed as straight moves at the feed; G80 leaves the mode.
  if (line.motion == 0 || line.motion == 1 || line.motion == 2) rapidMode_ = line.motion == 0;
  if (line.inches >= 0) inches_ = line.inches == 1;
  if (line.relative >= 0) relative_ = line.relative == 1;

  // The units of the whole block apply to its numbers, whatever the order.
  const double scale = inches_ ? kMmPerInch : 1.0;
  if (line.feedGiven) feed_ = line.feed * scale;
  if (line.hasAxis[0] || line.hasAxis[1] || line.hasAxis[2]) {
    for (int a = 0; a < 3; ++a) {
      if (!line.hasAxis[a]) continue;
      const double p = relative_ ? position_[a] + line.axis[a] * scale : line.axis[a] * scale;
      position_[a] = std::clamp(p, -kFarthestMm, kFarthestMm);
    }
    Move(position_, rapidMode_);
  }
  if (line.programEnd) {
    RunOut();
    rapidMode_ = false;  // the modes a program end restores
    relative_ = false;
  }
}

void MachiningTimeEstimator::Move(const double target[3], bool rapid) {
  // The move as the machine makes it: between whole steps.
  double delta[3];
  int64_t steps[3] = {0, 0, 0};
  bool moves = false;
  const double mmPerStep = 1 / limits_.stepsPerMm;
  for (int a = 0; a < 3; ++a) {
    if (limits_.stepsPerMm > 0) {
      steps[a] = RoundToWhole(target[a] * limits_.stepsPerMm);
      delta[a] = double(steps[a] - steps_[a]) * mmPerStep;
      moves = moves || steps[a] != steps_[a];
    } else {
      delta[a] = target[a] - machineMm_[a];
      moves = moves || delta[a] != 0;
    }
  }
  if (!moves) return;  // too short for a step: the machine stays
  for (int a = 0; a < 3; ++a) {
    steps_[a] = steps[a];
    machineMm_[a] = target[a];
  }
  const double mm = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
  const double perMm = 1 / mm;
  const double unit[3] = {delta[0] * perMm, delta[1] * perMm, delta[2] * perMm};

  Block block;
  block.mm = mm;
  double rapidSpeed;
  if (limits_.perAxis) {
    block.acceleration = AlongAxes(limits_.axisAcceleration, delta, mm);
    rapidSpeed = AlongAxes(axisRapidSpeed_, delta, mm);
  } else {
    block.acceleration = AlongDirection(limits_.acceleration, delta, mm);
    rapidSpeed = AlongDirection(limits_.rapidRate / 60, delta, mm);
  }
  const bool atRapidRate = rapid || feed_ <= 0;
  block.nominalSpeed = std::max(atRapidRate ? rapidSpeed : std::min(feed_ / 60, rapidSpeed), kMinimumSpeed);
  block.entrySq = 0;

  ++result_.moves;
  secondsAtFeeds_.Add(mm / block.nominalSpeed);
  (rapid ? rapidMm_ : cuttingMm_).Add(mm);

  // No room in the look-ahead: the oldest block runs first.
  if (Next(head_) == tail_) RunOldestBlock();

  // The corner's speed: that of a circle tangent to both moves whose edge
  // passes the corner at the junction deviation, at the acceleration along
  // the corner's bisector. From a standstill when nothing is running.
  double cornerSq = 0;
  if (head_ != tail_) {
    double cosine = 0, bisector[3];
    for (int a = 0; a < 3; ++a) {
      cosine -= previousUnit_[a] * unit[a];
      bisector[a] = unit[a] - previousUnit_[a];
    }
    if (cosine < -kStraightCosine) {
      cornerSq = kUnlimitedSq;
    } else if (cosine <= kStraightCosine) {
      const double length =
          std::sqrt(bisector[0] * bisector[0] + bisector[1] * bisector[1] + bisector[2] * bisector[2]);
      const double acceleration = limits_.perAxis ? AlongAxes(limits_.axisAcceleration, bisector, length)
                                                  : AlongDirection(limits_.acceleration, bisector, length);
      const double sinHalf = std::sqrt(0.5 * (1 - cosine));
      cornerSq = acceleration * limits_.junctionDeviation * sinHalf / (1 - sinHalf);
    }
  }
  const double slower = std::min(block.nominalSpeed, previousNominal_);
  block.maxEntrySq = std::min(slower * slower, cornerSq);
  previousNominal_ = block.nominalSpeed;
  std::copy(unit, unit + 3, previousUnit_);
  Plan(block);
}

void MachiningTimeEstimator::Plan(const Block& block) {
  ring_[head_] = block;
  head_ = Next(head_);
  Replan();
}

// Brings the plan up to date after a new block: backwards from the newest
// block, which must be able to stop, each entry as fast as the corner
// allows and the block can slow down from; then forwards, each entry no
// faster than the block before can speed up to. Blocks up to planned_ are
// final: they were reached at full acceleration or at their top speed, and
// no block added later can make them faster.
void MachiningTimeEstimator::Replan() {
  size_t i = Previous(head_);
  if (i == planned_) return;
  {
    Block& newest = ring_[i];
    newest.entrySq = std::min(newest.maxEntrySq, 2 * newest.acceleration * newest.mm);
  }
  for (size_t after = i, k = Previous(i); k != planned_; after = k, k = Previous(k)) {
    Block& b = ring_[k];
    if (b.entrySq == b.maxEntrySq) continue;
    b.entrySq = std::min(b.maxEntrySq, ring_[after].entrySq + 2 * b.acceleration * b.mm);
  }
  for (size_t before = planned_, k = Next(planned_); k != head_; before = k, k = Next(k)) {
    const Block& previous = ring_[before];
    Block& b = ring_[k];
    if (previous.entrySq < b.entrySq) {
      const double reachable = previous.entrySq + 2 * previous.acceleration * previous.mm;
      if (reachable < b.entrySq) {
        b.entrySq = reachable;
        planned_ = k;
      }
    }
    if (b.entrySq == b.maxEntrySq) planned_ = k;
  }
}

void MachiningTimeEstimator::RunOldestBlock() {
  const Block& b = ring_[tail_];
  const size_t next = Next(tail_);
  const double exitSq = next == head_ ? 0 : ring_[next].entrySq;
  seconds_.Add(ProfileSeconds(b.mm, b.acceleration, b.nominalSpeed, b.entrySq, exitSq));
  if (planned_ == tail_) planned_ = next;
  tail_ = next;
}

void MachiningTimeEstimator::RunOut() {
  while (tail_ != head_) RunOldestBlock();
}

MachiningTime MachiningTimeEstimator::Finish() {
  lines_.Finish([this](std::string_view line) { AddLine(line); });
  RunOut();
  MachiningTime t = result_;
  t.seconds = seconds_.Value();
  t.secondsAtProgrammedFeeds = secondsAtFeeds_.Value();
  t.cuttingMm = cuttingMm_.Value();
  t.rapidMm = rapidMm_.Value();
  t.passes = result_.moves > 0 ? result_.passes + 1 : 0;
  t.inches = inches_;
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
  const double length = time.inches ? time.cuttingMm / (12 * kMmPerInch) : time.cuttingMm / 1000;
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
