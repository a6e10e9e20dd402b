#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/large_array.h"
#include "cutter/cutter.h"
#include "gcode/gcode_line.h"
#include "gcode/move_sink.h"
#include "gcode/text_lines.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// Thrown when `cancelled` became true during ComputePreview (or the
// simulation's Depths and Surface that it calls).
struct PreviewCancelled {};

// The samples the simulated piece is held in: `columns` x `rows` squares of
// side `side` (job units), row 0 at the top (north up), column 0 at the
// left. Sample (c, r) stands for the point left + (c + 0.5) side,
// top - (r + 0.5) side.
struct SimulationGrid {
  double left = 0;
  double top = 0;
  double side = 1;
  int columns = 0;
  int rows = 0;
  // Every move is swept at its true place (MaterialSimulation::Move),
  // rather than its tips gathered on the samples: where cutter positions
  // lie further apart than the samples, so that a move crosses samples
  // between them.
  bool exactMoves = false;

  double X(int column) const { return left + (column + 0.5) * side; }
  double Y(int row) const { return top - (row + 0.5) * side; }
};

// The most samples along the grid's longer side.
inline constexpr int kMaxSimulationSamples = 4096;

// The most samples across the cutter's diameter. The erosion's time grows
// with the samples under the cutter and its tables with the samples across
// it, while a finer grid under a cutter this wide shows nothing more on a
// screen: a 3 mm cutter over a 5 mm piece of a 4000 x 3000 picture
// (steps of 0.5 um) is simulated in samples of 23 um, not 1.2 um.
inline constexpr int kMaxCutterSamples = 128;

// The overall area the program's header states, from the bottom left
// corner over W x StepPerPixel + ToolDiameter by H x StepPerPixel +
// ToolDiameter, in samples of side min(StepPerPixel, ToolDiameter / 8)
// (the step alone for a cutter of no diameter), but no finer than
// ToolDiameter / kMaxCutterSamples, and coarser when the longer side would
// pass kMaxSimulationSamples. Moves are swept exactly (exactMoves) when the
// step is above a sample: then there are fewer positions than samples, each
// move sweeps some 50 to 70 samples, and the grid is small.
SimulationGrid PreviewGrid(const ToolpathParameters& p);

// The material a cutter leaves in stock whose top is `workZ`: every move
// of the cutter's tip (rapid or feed alike) removes everything above the
// cutter's profile, so the surface at a sample p is the lowest of workZ and
// of Z + h(|p - q|) over the tip's positions q within the cutter's radius.
//
// The tip's paths are gathered first, as the lowest tip Z over each sample
// (on a grid wider by the cutter's radius, so that paths beside the piece
// cut into it too); the surface is then that grid eroded by the cutter's
// profile in single precision (ErodeByProfile). A position is taken at the
// centre of the sample it falls in (on an edge, the sample east or south of
// it). That is exact while the positions lie no further apart than the
// samples; on a grid with exactMoves (positions further apart) every move
// is swept at its true place instead, sample by sample.
class MaterialSimulation {
 public:
  MaterialSimulation(const SimulationGrid& grid, const CutterProfile& cutter, double workZ);

  // The most memory a simulation on `grid` takes, its surface included.
  static uint64_t MemoryNeeded(const SimulationGrid& grid, const CutterProfile& cutter);

  // A straight move of the tip between two points (X, Y, Z). With the
  // grid's exactMoves, each sample p within the cutter's reach of the move
  // gets the lowest of Z(t) + h(|p - P(t)|) along it, exactly: with the
  // tip's Z linear along the move the sum is convex along it
  // (CutterProfile::LowestAlongLine), and the surface there is the lowest
  // of those and of what the gathered tips leave.
  void Move(const double from[3], const double to[3]);

  // The depth below workZ of every sample of the grid (0 where nothing was
  // cut, never above), row by row from the top, in single precision.
  // Throws PreviewCancelled when `cancelled` becomes true; `progress` gets
  // fractions from 0 to 1.
  LargeVector<float> Depths(int threads = 2, const std::atomic<bool>* cancelled = nullptr,
                            const std::function<void(double)>& progress = {}) const;

  // The same as heights: workZ plus the depth.
  LargeVector<double> Surface(int threads = 2, const std::atomic<bool>* cancelled = nullptr,
                              const std::function<void(double)>& progress = {}) const;

  // The same surface worked out plainly, every gathered tip sample against
  // every grid sample within the cutter's reach: for the tests.
  LargeVector<double> SurfaceByBruteForce() const;

  const SimulationGrid& Grid() const { return grid_; }

 private:
  // Depths below the top are held in single precision: a tenth of a
  // micrometre in metres of stock, half the memory of doubles.
  float Below(double z) const { return static_cast<float>(z - workZ_); }
  void Mark(int column, int row, float below) {
    float& t = tips_[static_cast<size_t>(row) * paddedColumns_ + column];
    if (below < t) t = below;
  }

  SimulationGrid grid_;
  CutterProfile cutter_;
  double workZ_;
  int pad_;  // samples beyond the grid on every side: the cutter's reach
  int paddedColumns_, paddedRows_;
  // The lowest tip per padded sample, as its depth below workZ (0 where no
  // tip went).
  LargeVector<float> tips_;
  // With exactMoves (and then no tips): the lowest surface the swept moves
  // leave at each sample, below workZ (0 where none went), in single
  // precision as the depths.
  LargeVector<float> swept_;
  void Sweep(const double from[3], const double to[3]);
};

// Reads a G-code program's text as it comes (any pieces, lines may run on
// into the next piece) and hands every straight move (G0, G1, modal or not,
// absolute) to a simulation. A move of an axis whose position is not yet
// known (the program's first moves) only sets the position.
class ProgramMoveReader {
 public:
  explicit ProgramMoveReader(MaterialSimulation& simulation) : simulation_(simulation) {}
  void AddText(std::string_view text);
  // A last line without its line end.
  void Finish();
  // A line already read, for a caller that reads each line once for
  // several uses.
  void AddLine(const GCodeLine& line);

 private:
  MaterialSimulation& simulation_;
  TextLines lines_;
  int motion_ = 0;  // 0: G0, 1: G1, other: no straight move
  double position_[3] = {0, 0, 0};
  bool known_[3] = {false, false, false};
};

// A program's moves into a simulation as they are made, from the numbers
// of its lines (no text): what ProgramMoveReader makes of the written
// program.
class SimulationSink : public LineNumbersSink {
 public:
  explicit SimulationSink(MaterialSimulation& simulation) : reader_(simulation) {}

 protected:
  void Lines(std::span<const GCodeLine> lines) override {
    for (const GCodeLine& line : lines) reader_.AddLine(line);
  }

 private:
  ProgramMoveReader reader_;
};

}  // namespace litho
