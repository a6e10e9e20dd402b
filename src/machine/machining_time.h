#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode_line.h"
#include "gcode/text_lines.h"

namespace litho {

// The machine a machining time is estimated for, as a GRBL-style controller
// is configured: the same limits on every axis, or each axis's own
// (perAxis), in millimetres whatever the program's units. Rates and
// accelerations must be positive.
struct MachineLimits {
  double rapidRate = 2000;          // mm/min: each axis's fastest rate, and that of G0 moves
  double acceleration = 500;        // mm/s^2: each axis's
  double junctionDeviation = 0.01;  // mm: how fast corners are taken
  double stepsPerMm = 250;          // each axis's; positions are rounded to whole steps (0: not rounded)
  // The planner's look-ahead: moves are planned as they arrive, with room
  // for one block less than this (GRBL's block buffer), and the plan always
  // ends at a stop after the newest block.
  int plannerBlocks = 16;
  // Each axis's own limits, X, Y, Z, as a GRBL controller's $110-$112
  // (mm/min) and $120-$122 (mm/s^2) set them: with perAxis they stand for
  // rapidRate and acceleration, which are then not read. A move's rate and
  // acceleration are the largest that keep every axis within its own.
  bool perAxis = false;
  double axisRapidRate[3] = {2000, 2000, 2000};
  double axisAcceleration[3] = {500, 500, 500};

  bool operator==(const MachineLimits&) const = default;
};

// What the estimate found in a program.
struct MachiningTime {
  double seconds = 0;                   // with acceleration, as the planner profiles the moves
  double secondsAtProgrammedFeeds = 0;  // every move at its nominal rate, no acceleration
  uint64_t lines = 0;
  uint64_t moves = 0;                   // moves of at least one step
  double cuttingMm = 0;                 // length of the feed moves
  double rapidMm = 0;                   // length of the rapid moves
  int64_t passes = 0;                   // 1 + the returns to the start between passes
  bool inches = false;                  // the program's units at its end (G20)
};

// Totals of millions of small terms: summed in doubles a thousand at a
// time, and those sums in extended precision.
class MachiningTotal {
 public:
  void Add(double v) {
    part_ += v;
    if (++count_ == 1024) {
      total_ += part_;
      part_ = 0;
      count_ = 0;
    }
  }
  // Each of `n` terms in turn: the same sums as Add on each, the running
  // ones held in registers.
  void Add(const double* terms, size_t n) {
    double part = part_;
    int count = count_;
    for (size_t i = 0; i < n; ++i) {
      part += terms[i];
      if (++count == 1024) {
        total_ += part;
        part = 0;
        count = 0;
      }
    }
    part_ = part;
    count_ = count;
  }
  double Value() const { return double(total_ + part_); }

 private:
  long double total_ = 0;
  double part_ = 0;
  int count_ = 0;
};

// The moves of a program's lines as the program's state makes them, in
// arrays of one figure each: each move between whole steps, what chooses
// its rate, and where the program ends among them. (The flags that choose
// between figures are held as 0 or 1 in a double, like the figures, so that
// a loop over the moves takes them alike.)
struct MoveDeltas {
  std::vector<double> delta[3];        // mm, X, Y, Z
  std::vector<double> feedSpeed;       // mm/s: the feed the move's line leaves
  std::vector<double> atRapidRate;     // 1: at the rapid rate (G0, or no feed yet)
  std::vector<double> fromStandstill;  // 1: nothing running before it
  std::vector<uint8_t> rapid;          // G0
  std::vector<size_t> runOutAfter;     // the moves before each program end
  size_t count = 0;                    // the moves held: the arrays may be longer

  size_t size() const { return count; }
  void clear() {
    count = 0;
    runOutAfter.clear();
  }
  // Room for n moves more; count is left alone.
  void Reserve(size_t n);
  // The memory a move takes in the arrays.
  static constexpr size_t kMoveBytes = 6 * sizeof(double) + sizeof(uint8_t);
};

// The moves of a program's lines as the look-ahead takes them, in arrays of
// one figure each, and where the program ends among them.
struct ShapedMoves {
  std::vector<double> mm;            // length
  std::vector<double> acceleration;  // mm/s^2 along the move
  std::vector<double> nominal;       // mm/s
  std::vector<double> speedUpSq;     // (mm/s)^2: 2 a mm, how much faster the move can end than it began
  std::vector<double> maxEntrySq;    // (mm/s)^2: the corner's and both moves' limit
  std::vector<size_t> runOutAfter;   // the moves before each program end
  size_t count = 0;                  // the moves held: the arrays may be longer

  size_t size() const { return count; }
  void clear() {
    count = 0;
    runOutAfter.clear();
  }
  // Room for n moves more; count is left alone.
  void Reserve(size_t n);
  // The memory a move takes in the arrays.
  static constexpr size_t kMoveBytes = 5 * sizeof(double);
};

// Blocks the planner has run, in order, with the speeds they entered and
// left at: all their seconds take.
struct RunBlocks {
  explicit RunBlocks(size_t room = 0) { Reserve(room); }
  std::vector<double> mm, acceleration, nominal, entrySq, exitSq;
  size_t count = 0;  // the blocks held: the arrays may be longer

  size_t size() const { return count; }
  size_t room() const { return mm.size(); }
  void clear() { count = 0; }
  // Room for n blocks in all.
  void Reserve(size_t n);
  // The memory a block takes in the arrays.
  static constexpr size_t kBlockBytes = 5 * sizeof(double);
};

// The first quarter of the estimate: the program's state along its lines
// (modes, positions, the machine's steps) and the moves it makes; the
// counts of lines, moves and passes, and the units.
class MoveReader {
 public:
  explicit MoveReader(const MachineLimits& limits);

  // The moves of the lines, added to `moves`.
  void Read(std::span<const GCodeLine> lines, MoveDeltas& moves);
  // Its share of what the lines so far came to.
  void AddTotals(MachiningTime& t) const;

 private:
  MachineLimits limits_;
  double mmPerStep_;  // with limits_.stepsPerMm
  MachiningTime result_;

  // The program's modal state.
  bool rapidMode_ = true;  // GRBL starts in G0
  bool relative_ = false;
  bool inches_ = false;
  double feed_ = 0;        // mm/min
  double feedSpeed_ = 0;   // mm/s: feed_ / 60
  double position_[3] = {0, 0, 0};  // mm, as programmed
  // The machine's position: in steps, each axis's the rounded position_
  // (or, not rounded, machineMm_ is position_), since a line that moves
  // the machine by less than a step leaves both where they were.
  int64_t steps_[3] = {0, 0, 0};
  double machineMm_[3] = {0, 0, 0};
  bool running_ = false;  // moves in the planner: none at the start and after a program end
};

// The second quarter: each move's own figures (length, rate, acceleration,
// the speed of the corner before it), which depend on the move and the one
// before alone; the lengths and the seconds at the programmed feeds.
class MoveShaper {
 public:
  explicit MoveShaper(const MachineLimits& limits);
  ~MoveShaper();
  MoveShaper(const MoveShaper&) = delete;
  MoveShaper& operator=(const MoveShaper&) = delete;

  // The figures of the moves, added to `shaped`.
  void Shape(const MoveDeltas& moves, ShapedMoves& shaped);
  // Its share of what the moves so far came to.
  void AddTotals(MachiningTime& t) const;

 private:
  // Moves are taken a chunk at a time, in loops over the chunk so that the
  // divisions and roots of many moves overlap.
  static constexpr size_t kChunk = 256;
  struct Chunk;
  void ShapeChunk(const MoveDeltas& moves, size_t from, size_t n, ShapedMoves& shaped, size_t at);
  template <typename Along>
  void Corners(Chunk& c, size_t n, double* maxEntrySq, const Along& along) const;

  MachineLimits limits_;
  double axisRapidSpeed_[3];  // mm/s, with limits_.perAxis
  double rapidSpeed_;         // mm/s, without
  std::unique_ptr<Chunk> chunk_;
  double previousUnit_[3] = {0, 0, 0};
  double previousNominal_ = 0;
  MachiningTotal secondsAtFeeds_, cuttingMm_, rapidMm_;
};

// The first half on one thread: the lines read and shaped a few hundred at
// a time, so that the moves between the two stay in the cache. `deltas` is
// room for them.
void ShapeLines(std::span<const GCodeLine> lines, MoveReader& reader, MoveShaper& shaper, MoveDeltas& deltas,
                ShapedMoves& shaped);

// The third quarter: the moves planned as GRBL 1.1's planner plans them, a
// look-ahead of a few blocks, and the blocks run, with the speeds they
// entered and left at, handed on a RunBlocks at a time.
class BlockPlanner {
 public:
  // Takes the blocks of a full RunBlocks (or the last ones), and leaves it
  // empty with room for as many.
  using Ran = std::function<void(RunBlocks&)>;
  // `ran` is handed `room` blocks at a time.
  BlockPlanner(const MachineLimits& limits, size_t room, Ran ran);
  ~BlockPlanner();
  BlockPlanner(const BlockPlanner&) = delete;
  BlockPlanner& operator=(const BlockPlanner&) = delete;

  void Plan(const ShapedMoves& moves);
  // The last moves run out to a stop, and the blocks not yet handed on are.
  void Finish();

 private:
  // A block in the look-ahead: what the passes read first, then what its
  // seconds take once it runs.
  struct Block {
    double speedUpSq;
    double maxEntrySq;
    double entrySq;  // (mm/s)^2: as planned so far
    double mm;
    double acceleration;
    double nominalSpeed;
  };

  void Replan();
  void RunOldestBlock();
  void RunOut();
  Block& At(uint64_t i) { return ring_[i & ringMask_]; }

  // Blocks numbered as they come, from tail_ (running) to head_ (the next
  // to come), at most blocks_ - 1 of them, in a ring of a power of two;
  // blocks before planned_ can gain nothing from more look-ahead.
  std::vector<Block> ring_;
  uint64_t ringMask_ = 0, blocks_ = 0;
  uint64_t tail_ = 0, head_ = 0, planned_ = 0;
  RunBlocks run_;  // blocks run, not yet handed on
  Ran ran_;
};

// The last quarter: the seconds of each block run, from its length,
// acceleration, nominal, entry and exit speeds, summed in order.
class BlockSeconds {
 public:
  BlockSeconds();
  ~BlockSeconds();
  BlockSeconds(const BlockSeconds&) = delete;
  BlockSeconds& operator=(const BlockSeconds&) = delete;

  // The blocks' seconds, after those of the blocks before.
  void Add(const RunBlocks& run);
  double Value() const { return seconds_.Value(); }

  // Blocks a planner running on the same thread hands on at a time: so
  // few that they are still in the cache.
  static constexpr size_t kRoom = 512;

 private:
  struct Shapes;
  std::unique_ptr<Shapes> shapes_;
  MachiningTotal seconds_;
};

// Estimates how long a machine takes to run a G-code program, fed its lines
// in order. It reads what the program writes (G0, G1 and their modal form,
// G20/G21, G90/G91, F, X/Y/Z, M2/M30; comments and other words are passed
// over) and times the moves as GRBL 1.1's planner profiles them: every move
// a trapezoid of speed under the acceleration limit along its direction,
// the speed at each corner limited by the junction deviation, planned over
// a look-ahead of a few blocks. A feed move before any F runs at the rapid
// rate. Arcs (G2, G3) are taken as straight moves.
class MachiningTimeEstimator {
 public:
  explicit MachiningTimeEstimator(const MachineLimits& limits = {});

  // One line, with or without its line end.
  void AddLine(std::string_view line);

  // A line already read (ReadGCodeLine).
  void AddLine(const GCodeLine& line);
  // Lines already read, in order: the same as AddLine on each.
  void AddLines(std::span<const GCodeLine> lines);
  // Any piece of the program's text; a line may run on into the next piece.
  void AddText(std::string_view text);
  // The end of the program: the last moves run out to a stop.
  MachiningTime Finish();

 private:
  static constexpr size_t kBatch = 1024;
  void AddPending();

  MoveReader reader_;
  MoveShaper shaper_;
  BlockSeconds seconds_;
  BlockPlanner planner_;
  MoveDeltas deltas_;
  ShapedMoves moves_;
  TextLines lines_;
  std::vector<GCodeLine> pending_;  // lines given one at a time, not yet taken
};

// The estimate of a whole program's text.
MachiningTime EstimateMachiningTime(std::string_view program, const MachineLimits& limits = {});

// The estimate of a G-code file, read in pieces. Throws RunError ("Cannot
// read file <name>: <reason>") when the file cannot be read.
MachiningTime EstimateMachiningTimeOfFile(const std::string& fileName, const MachineLimits& limits = {});

// "Machining time about 6 h 12 min (3 passes, 25,680,393 lines, 912 m of
// cutting)": minutes rounded (seconds under a minute), counts grouped by
// thousands, the cutting length in metres, or feet for an inch program.
// `decimalSeparator` is the user's; groups are marked with a comma, or with
// a point where the comma is the decimal separator.
std::string MachiningTimeText(const MachiningTime& time, char decimalSeparator);

}  // namespace litho
