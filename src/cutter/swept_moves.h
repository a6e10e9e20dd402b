#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cutter/cutter.h"

namespace litho {

// Every coordinate word has 4 decimals: added points lie on this grid.
inline constexpr double kCoordinateQuantum = 1e-4;

// A point a straight move is made to pass through: its coordinate along the
// move (X for a move along a row, Y for one along a column; a multiple of
// kCoordinateQuantum, or an end's own coordinate) and its Z.
struct MovePoint {
  double along = 0;
  double z = 0;
};

// Straight moves of a cutter over the intended surface of a pass, made to
// cut nothing below it.
//
// The surface is a grid of samples, the intended Z of each pixel (black:
// the top of the work). The compensation puts the cutter at each position
// at the drop-cutter Z, the highest intended(q) - h(|p - q|) over the
// samples q within its reach, so no sample under it is cut. Between two
// positions the cutter moves straight: its tip follows the chord from
// (a, za) to (b, zb), and the drop-cutter Z along it, z_req(x), is the
// highest of each sample's intended(q) - h(distance from x to q). The move
// cuts nothing iff chord(x) >= z_req(x) all along, that is iff for every
// sample q within reach of the move, chord(x) - intended(q) + h(|x - q|)
// stays >= 0 on the stretch where q is within reach. That sum is convex in
// x (h is convex and never decreasing, the distance convex in x, the chord
// linear), so its least is found exactly for each sample
// (CutterProfile::LowestAlongLine): at an end of the stretch (a flat
// cutter, or the edge of the cutter's reach, where z_req jumps) or where
// its derivative vanishes (a ball or V riding over a sample beside it).
// Only samples that could break the chord are looked at: a sample
// q, dmin from the move, can only when intended(q) - h(dmin) is above the
// lower end's Z; whole lines of samples are passed over by the largest
// intended Z of their stretch (maxima of blocks of 16 samples in a sparse
// table), less the least height any of them meets; and bounds of each
// line worked out ahead (for a row's moves, or one per sample of each line)
// pass over most lines of a move between neighbours at a comparison.
//
// A move whose worst sample is more than `tolerance` below the chord is
// split where that sample comes nearest (the worst point): a point there
// at the drop-cutter Z (rounded up to the coordinate grid, at a coordinate
// on it), and each half is checked again, until every piece clears every
// sample. Where the worst point is at the edge of a sample's reach (the
// drop-cutter Z steps down there: always so under a flat cutter), the point
// goes just outside the reach, at the highest drop-cutter Z between it and
// the edge, so the piece on the reach's side has the sample's Z at both
// ends and the cutter leaves the sample level. A move too short to split
// (or split too often) goes up at one end, across at the highest
// drop-cutter Z over the whole move, and down at the other: always safe. The positions themselves keep
// their Z.
class SweptMoves {
 public:
  // Where the samples lie: column c at X = originX + c step, row r at
  // Y = topY - r step (step may be below 0).
  struct Layout {
    double originX = 0;
    double topY = 0;
    double step = 0;
  };

  // The bytes the tables of an object for a width x height surface with
  // `step` between samples take: the block maxima of the rows (about 2 per
  // sample) and, for other cutters than the flat one, the maxima down the
  // columns (4 per sample).
  static uint64_t MemoryNeeded(int width, int height, double step, const CutterProfile& cutter);

  // `intended`: width x height Z values, row by row from the top; it must
  // outlive this object.
  SweptMoves(std::span<const double> intended, int width, int height, const Layout& layout,
             const CutterProfile& cutter, double tolerance);

  // Appends to `out` the points, in order from a to b, that a move in row
  // `row` from X = xa at Z za to X = xb at zb must pass through; none when
  // the straight move is safe.
  // `ringsClear`: what RowSafety's `rings` says of this move (it lets the
  // check pass over the lines it covers).
  void AlongRow(int row, double xa, double za, double xb, double zb, std::vector<MovePoint>& out,
                bool ringsClear = false) const;
  // The same for a move in column `column` from Y = ya to Y = yb.
  void AlongColumn(int column, double ya, double za, double yb, double zb, std::vector<MovePoint>& out) const;

  // Under a flat cutter, for the moves between neighbouring positions of
  // row `row` (column j to j + 1, the positions' Z in `z`): sets safe[j]
  // to 1 where the straight move is safe, so AlongRow has nothing to add,
  // and to 0 where it must look. A sample within reach of both ends cannot
  // break the chord (it lies at or below both ends' Z); one that leaves the
  // reach (or enters it) does so at a fixed fraction of the step, the same
  // for every j, so the whole row is checked line by line of samples in
  // plain loops. Other cutters: every safe[j] is 0.
  //
  // Given the positions' X as well (`x`, width of them), the other cutters
  // get a quick pass too: a move is marked safe when no sample in the box
  // of samples any move's check could look at (the move's reach in lines
  // and along them) stands above the lower end's Z, plus the tolerance,
  // plus the least height any such sample meets where it is looked at. Such
  // a move has no sample the full check would look at, so it adds nothing.
  //
  // Given `rings` as well (width - 1 of them), the other cutters get a
  // second pass for the moves between neighbours, line by line of samples
  // in plain loops: rings[j] is set to 1 where, on every line whose gentle
  // stretch leaves only a few samples at each end of the reach (most lines
  // under a V), none of those stands above the limit the check scans them
  // with; the check then passes over those lines (AlongRow's `ringsClear`).
  // Elsewhere (and for a flat cutter) 0.
  void RowSafety(int row, const double* z, unsigned char* safe, const double* x = nullptr,
                 unsigned char* rings = nullptr) const;

  // The drop-cutter Z of a cutter centred at X = x in row `row`.
  double DropAt(int row, double x) const;

 private:
  struct Frame;
  struct Worst {
    double margin;  // least chord - (intended - h): below 0 cuts
    double at;      // where
    int edge;       // 0, or +1 (-1) when the worst sample's reach starts (ends) there
  };
  Frame RowFrame(int row) const;
  Frame ColumnFrame(int column) const;
  // Calls visit(i) for the samples i0 to i1 of a line above `limit`.
  template <typename Visit>
  void ForEachAbove(const Frame& f, int line, int i0, int i1, double limit, const Visit& visit) const;
  void RowBoxes(int row, const double* z, unsigned char* safe, const double* x) const;
  void RowRings(int row, const double* z, const double* x, unsigned char* rings) const;
  // RowRings cleared the rings of the move between neighbours jlo and
  // jlo + 1, with its lower end at `floor`.
  struct RingsClear {
    double floor;
    int jlo;
  };
  // `rings`: the move is that move or a piece of it.
  Worst FindWorst(const Frame& f, double xa, double za, double xb, double zb,
                  const RingsClear* rings = nullptr) const;
  double DropOver(const Frame& f, double x0, double x1) const;
  // The row's bounds (see RowBounds), worked out when this thread last
  // asked about another row or object; null when they are not kept.
  struct RowBounds;
  const RowBounds* BoundsOf(int row) const;
  void Resolve(const Frame& f, double xa, double za, double xb, double zb, int depth,
               std::vector<MovePoint>& out, const RingsClear* rings = nullptr) const;

  const double* intended_;
  int width_, height_;
  Layout layout_;
  CutterProfile cutter_;
  double tolerance_;
  int reachLines_ = 0;          // lines of samples on each side of the move's own
  std::vector<double> reach_;   // half length of the reach on the line k away
  std::vector<double> lowest_;  // least height on the line k away: h(k |step|)
  std::vector<double> across_;  // k |step|
  // The reach, and the stretch either side of a sample where its height
  // along the line is gentle enough that a move of a step within it cannot
  // dip below the sample by half the tolerance (below 0: none), in steps.
  std::vector<double> reachIndices_, gentleIndices_;
  std::vector<int> reachWhole_, gentleWhole_;  // the same in whole samples
  std::vector<double> outerLowest_;  // least height a step inside the gentle stretch's end
  // The lines k away whose few samples beyond the gentle stretch RowRings
  // looks at (other cutters than the flat one).
  std::vector<unsigned char> ringLine_;
  double veeSlope_ = 0;
  // h(min(d, radius)), the common profiles without a call.
  double Height(double d) const {
    d = d < cutter_.radius ? d : cutter_.radius;
    switch (cutter_.kind) {
      case CutterKind::Flat:
        return 0;
      case CutterKind::Vee:
        return d * veeSlope_;
      default:
        return cutter_.Height(d);
    }
  }
  // Maxima of blocks of kBlock samples of every row, and of 2^j blocks in
  // level j: row r, level j, block b at ((r * levels_) + j) * blocks_ + b.
  static constexpr int kBlock = 16;
  int blocks_ = 0, levels_ = 0;
  std::vector<double> blockMax_;
  std::vector<int> log2_;
  // Other cutters than the flat one: for each sample, the largest intended
  // Z of the 2^columnLevel_ samples from it down its column (fewer at the
  // bottom), as a float never below it; and the least height a sample
  // meets where a move's check looks at it (the lowest limit of its scans).
  // For a move between neighbouring positions: a height a hair below the
  // least a sample on the line k away, t whole samples along the line from
  // the move's nearer end, meets (t from 0 to reachWhole_[k] + 1, from
  // lowerStart_[k]).
  std::vector<double> lower_;
  std::vector<size_t> lowerStart_;
  std::vector<float> columnMax_;
  int columnLevel_ = 0;
  double leastScanHeight_ = 0;
  // Row bounds: kept only where the reach is a few samples.
  bool keepsBounds_ = false;
  uint64_t serial_ = 0;
  // Line bounds, elsewhere under a flat or V cutter: for sample j of each
  // line, a float never below what the line's samples less g(t) can bring
  // to the move between neighbours j and j + 1 of a row within reach, and
  // the part of the least height of the line k away taken across it.
  void BuildLineBounds();
  std::vector<float> lineBound_, groupBound_;
  std::vector<double> acrossPart_;
  int lineSides_ = 1;
  double lineSlope_ = 0;
  double lineScale_ = 0;
  // Whether line `line` (ak lines from the move's) may hold a sample above
  // `limit` by its line bounds, and if so the samples sideLo to sideHi
  // that may (the rest of the line's left at the extremes).
  bool LineSides(const Frame& f, int line, int ak, double limit, int& sideLo, int& sideHi) const;
};

}  // namespace litho
