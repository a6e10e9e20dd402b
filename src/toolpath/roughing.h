#pragma once

#include <string>
#include <vector>

#include "base/large_array.h"
#include "parameters/run_job.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_writer.h"
#include "machine/machining_time.h"
#include "parameters/option_values.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// Roughing with a second cutter: a flat end mill takes the bulk of the
// depth away level by level, leaving stock over the surface, in a program
// of its own that runs before the one that finishes the surface.

// How much wider than the cutter the reach is taken when the lowest Z of
// each position is found: a coordinate word's step (4 decimals), so that
// the rounding of the X and Y words (half a step at most) never brings a
// pixel under the cutter's edge that the reach left out.
inline constexpr double kRoughingReachMargin = 0.0001;

// The roughing program's layout, worked out before it is written.
//
// The surface the roughing must leave is the intended Z of every pixel of
// the finishing pass plus the stock to leave. The cutter's centre visits
// the same positions as the finishing cutter's (one per pixel), on every
// few rows (`rows`, spaced by the roughing stepover, the last row always
// among them) and only where the whole cutter stays inside the area the
// finishing cutter cuts (`firstColumn` to `lastColumn`, `rows` likewise).
// `drop` holds, for each position of those rows, the lowest Z at which the
// flat cutter leaves every pixel under it at or above that surface: the
// flat cutter's compensation of it, for a radius kRoughingReachMargin wider
// than the cutter's.
//
// A flat cutter moving along a row at one Z sweeps every pixel that lies
// within its radius of some point of the move; for a move between two
// pixel columns the nearest point of the move to a pixel is the pixel's own
// column or an end, both positions. So a move at Z along a row cuts nothing
// below the surface exactly when `drop` is at most Z at every position it
// passes, and each level cuts the maximal stretches of such positions.
struct RoughingPlan {
  std::vector<int> rows;          // pixel rows visited, top down
  int firstColumn = 0;            // positions a row may use
  int lastColumn = -1;
  std::vector<double> levels;     // Z of each level, top down, each a value of a Z word (the last at or above the lowest drop)
  LargeVector<double> drop;       // rows.size() x width
  double stepover = 0;            // between the rows, job units (at most the one asked for)
};

// Lays out the roughing of the finishing pass `pass` of `params` (the
// last one, with roughing the only one). Throws FloatingPointError.
RoughingPlan PlanRoughing(const BrightnessRaster& brightness, const ToolpathParameters& params,
                          const ToolpathOptionValues& o, int threads = 2);

// Writes the whole roughing program: its header (the cutter, its stepover,
// depth of cut, levels and the stock left), then level by level and row by
// row (in a zigzag) each stretch: a move at the clearance height to its
// start, a plunge at half the feed, the cut along the row at the feed, and
// a lift back to the clearance height; then the closing lines.
void WriteRoughingProgram(const RunJob& job, const ToolpathParameters& params, const ToolpathOptionValues& o,
                          const BrightnessRaster& brightness, MoveSink& sink, RunFront& front);

// The machining time of both programs on one line: "Machining time about
// 1 h 5 min (roughing about 20 min, finishing about 45 min; 2 passes, ...)",
// the counts and the cutting length those of both together.
std::string RoughingAndFinishingTimeText(const MachiningTime& roughing, const MachiningTime& finishing,
                                         char decimalSeparator);

// Both programs' estimates added up.
MachiningTime AddedMachiningTimes(const MachiningTime& a, const MachiningTime& b);

}  // namespace litho
