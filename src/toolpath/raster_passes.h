#pragma once

// The raster passes, written once for every source of Z: the loop over
// the passes with the return to the start between them, the zigzag over a
// pass's lines, the full feed after the program's first line, the progress,
// and the visits that merge a run of moves along a line into one. What a
// source of Z supplies is what differs per line: the values a visit
// compares (small integer ids for the basic raster, stored doubles for the
// options' surface), their words, and any points added between positions.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/checked_math.h"
#include "gcode/gcode_writer.h"
#include "gcode/move_sink.h"
#include "parameters/toolpath_parameters.h"
#include "toolpath/run_front.h"

namespace litho {

// The cutter's positions: the X of a column and the Y of a row, formed in
// extended precision and stored as doubles.
inline double ColumnX(const ToolpathParameters& p, int x) {
  return StoreDouble(Extended(x) * p.stepPerPixel + p.originX);
}
inline double RowY(const ToolpathParameters& p, int y) {
  return StoreDouble(Extended(p.topY) - Extended(y) * p.stepPerPixel);
}

// The lines of a pass: the picture's rows, visited along X, or its columns,
// visited along Y.
enum class ScanAxis { X, Y };

// What a pass is: the way its lines run, and whether it is the one more
// pass along Y over the final surface (announced by a comment after the
// return to the start).
struct RasterPass {
  ScanAxis axis = ScanAxis::X;
  bool overFinalSurface = false;
};

// Where the tool stands, as a source's visits compare it: along the line,
// across the lines, and in Z.
template <typename Value>
struct RasterPlace {
  Value along{}, across{}, z{};
};

// Visits done and to do, handed to ReportProgress.
struct RasterProgress {
  RunFront& front;
  uint64_t done = 0, total = 0;
  void Report() const { front.ReportProgress(std::min(done, total), total); }
};

// The moves of one line, visit by visit. A visit moves along the
// coordinates that changed; a change along the line alone is held back (the
// pending move), so a run at one Z and one line becomes one move, written
// when something else changes or the line ends, as a rapid move when it
// runs at the clearance height and rapid moves are allowed. Words go out in
// the order X, Y, Z: along a column the along word is the Y.
template <typename Value, bool Columns>
struct LineMoves {
  RasterPlace<Value> last;
  const Coordinate* lastAlongWord = nullptr;
  bool pending = false;
  Move* out = nullptr;
  Value clearance{};
  bool allowRapid = false;

  static Move Oriented(const Coordinate* along, const Coordinate* across, const Coordinate* z, bool rapid) {
    return Columns ? Move{across, along, z, nullptr, rapid} : Move{along, across, z, nullptr, rapid};
  }

  void Flush() {
    if (!pending) return;
    pending = false;
    *out++ = Oriented(lastAlongWord, nullptr, nullptr, allowRapid && last.z == clearance);
  }

  // A visit of a position (or an added point) at `along`, `across` and `z`;
  // `zWord()` gives the Z's word, asked for only when Z changed. `Step`: the
  // visit is one step along the line from the position before, so the
  // along coordinate is known to change and the across one to stay; neither
  // is compared nor kept (the line sets `last.along` when its steps end).
  template <bool Step = false, typename ZWord>
  void Visit(Value along, const Coordinate* alongWord, Value across, const Coordinate* acrossWord, Value z,
             ZWord&& zWord) {
    const bool da = Step || along != last.along;
    const bool dc = !Step && across != last.across;
    const bool dz = z != last.z;
    if (da | dc | dz) {
      if (!dc && !dz) {
        pending = true;
      } else {
        Flush();
        *out++ = Oriented(da ? alongWord : nullptr, dc ? acrossWord : nullptr, dz ? zWord() : nullptr, false);
      }
    }
    if constexpr (!Step) {
      last.along = along;
      last.across = across;
    }
    last.z = z;
    lastAlongWord = alongWord;
  }
};

// The raster passes of a source of Z. A Source has:
//   using Value;  what visits compare;
//   static constexpr bool kAlongY;  whether any pass runs along Y;
//   int64_t PassCount() const; RasterPass Pass(int64_t pass) const;
//   RasterPlace<Value> Start(ScanAxis) const;  where the header's moves and
//     each return between passes leave the tool, as a visit compares it;
//   Value Clearance() const;  the clearance height, as a visit compares it;
//   int Lines() const; int Length() const;  lines of the current pass, and
//     positions along each;
//   void BeginPass(int64_t pass, RasterProgress&);  the pass's values;
//   Line(int k, RasterProgress&);  line k of the pass, whose object has
//     `across`, `acrossWord`, Visits() (moves at most, the one held back
//     included), Steps() (every position along it differs from the one
//     before and no point is added: each visit after the first is a Step),
//     Along(at), AlongWord(at), DepthAt(at) (with `.z`), ZWord(depth), and
//     AddedBefore(i, at, moves) (visits the points before the line's
//     visit i, at position at; `kAddsPoints` false when there are none).
template <typename Source>
class RasterPasses {
 public:
  using Value = typename Source::Value;

  RasterPasses(const ToolpathParameters& p, bool allowRapid, MoveSink& sink, Source& source)
      : p_(p), allowRapid_(allowRapid), sink_(sink), lines_(sink), source_(source) {}

  void Run(RunFront& front) {
    const int64_t passes = source_.PassCount();
    RasterProgress progress{front, 0, uint64_t(passes) * uint64_t(p_.width) * uint64_t(p_.height)};
    ToStart(source_.Pass(0).axis);
    for (int64_t pass = 0; pass < passes; ++pass) {
      const RasterPass plan = source_.Pass(pass);
      if (pass > 0) {
        ToStart(plan.axis);
        lines_.ReturnToStart(p_);
        if (plan.overFinalSurface) lines_.CrossPassComment();
      }
      source_.BeginPass(pass, progress);
      if constexpr (Source::kAlongY) {
        if (plan.axis == ScanAxis::Y) {
          Lines<true>(progress);
          continue;
        }
      }
      Lines<false>(progress);
    }
  }

 private:
  void ToStart(ScanAxis axis) { last_ = source_.Start(axis); }

  // The zigzag: the first line from its start, the next back, and so on;
  // the half feed raised to the full feed after the program's first line.
  template <bool Columns>
  void Lines(RasterProgress& progress) {
    const int count = source_.Lines();
    const uint64_t length = uint64_t(source_.Length());
    for (int k = 0; k < count;) {
      Line<Columns, true>(k, progress);
      if (firstLine_) {
        lines_.FullFeed(p_.numbers.feedrate, Columns);
        firstLine_ = false;
      }
      ++k;
      if (k < count) {
        Line<Columns, false>(k, progress);
        ++k;
      }
      progress.done += length * 2;
      progress.Report();
    }
  }

  // One line. The visits' state lives in a local so it stays in registers;
  // the line's moves go to the sink together at its end. Every line ends
  // with nothing held back, so only the place carries over to the next.
  template <bool Columns, bool Forward>
  void Line(int k, RasterProgress& progress) {
    auto line = source_.Line(k, progress);
    const size_t visits = line.Visits();
    if (moves_.size() < visits) moves_.resize(visits);
    LineMoves<Value, Columns> m{last_, nullptr, false, moves_.data(), source_.Clearance(), allowRapid_};
    const int length = source_.Length();
    auto visit = [&](int at) {
      const auto depth = line.DepthAt(at);
      m.Visit(line.Along(at), &line.AlongWord(at), line.across, line.acrossWord, depth.z,
              [&] { return line.ZWord(depth); });
    };
    if (line.Steps()) {
      // After the line's first visit the across coordinate stays and the
      // along one changes at every position: only the depth decides
      // whether a move is written.
      if (length > 0) visit(Forward ? 0 : length - 1);
      for (int i = 1; i < length; ++i) {
        const int at = Forward ? i : length - 1 - i;
        const auto depth = line.DepthAt(at);
        m.template Visit<true>(Value{}, &line.AlongWord(at), Value{}, nullptr, depth.z,
                               [&] { return line.ZWord(depth); });
      }
      if (length > 1) m.last.along = line.Along(Forward ? length - 1 : 0);
    } else {
      for (int i = 0; i < length; ++i) {
        const int at = Forward ? i : length - 1 - i;
        if constexpr (decltype(line)::kAddsPoints) line.AddedBefore(i, at, m);
        visit(at);
      }
    }
    m.Flush();
    sink_.Moves(std::span<const Move>(moves_.data(), m.out));
    last_ = m.last;
  }

  const ToolpathParameters& p_;
  const bool allowRapid_;
  MoveSink& sink_;
  ProgramParts lines_;
  Source& source_;
  std::vector<Move> moves_;
  bool firstLine_ = true;
  RasterPlace<Value> last_;
};

}  // namespace litho
