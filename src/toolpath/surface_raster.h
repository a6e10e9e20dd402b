#pragma once

#include <atomic>
#include <span>
#include <vector>

#include "base/large_array.h"
#include "toolpath/brightness.h"
#include "cutter/cutter.h"
#include "gcode/gcode_writer.h"
#include "parameters/option_values.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// The Z of every position in pass `pass` (row by row from the top), as the
// options ask: the depth of each brightness (in proportion, or by the light
// tone curve) limited by the pass, then, with a cutter, raised so that the
// cutter cuts no pixel under it below that pixel's depth. Positions whose
// brightness is 0 in the pass (black, or every pixel when the pass may not
// cut) lie at the clearance height; for the cutter they count as the top of
// the work, which must stay uncut.
LargeVector<double> PassSurface(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                const ToolpathOptionValues& o, int64_t pass, int threads = 2,
                                const std::atomic<bool>* stop = nullptr);

// The parts of it: the intended Z of every pixel in the pass (the depth of
// its brightness limited by the pass, black and every pixel of a pass that
// may not cut at the top of the work), which the cutter must leave uncut;
// the cutter of the options (which must have one), as far as it reaches
// over the pass; and the positions' Z from the intended Z.
LargeVector<double> PassIntended(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                 const ToolpathOptionValues& o, int64_t pass);
CutterProfile PassCutter(const ToolpathParameters& p, const ToolpathOptionValues& o);
LargeVector<double> PassSurface(std::span<const double> intended, const BrightnessRaster& brightness,
                                const ToolpathParameters& p, const ToolpathOptionValues& o, int64_t pass,
                                int threads = 2, const std::atomic<bool>* stop = nullptr);

// How far below a move's chord a sample may lie before the move is split:
// half a micrometre (in millimetres; over 25.4 in inches). With the
// rounding of the positions' Z words to 4 decimals, no move cuts more than
// 0.55 micrometres below the intended surface.
inline constexpr double kSweptTolerance = 5e-4;

// The moves of every pass, like WriteRasterPasses but
// with a Z for every position of every pass (PassSurface): the same zigzag,
// the same merging of equal Z values and the same rapid moves at the
// clearance height. With a cutter, every move between two positions (along
// a row, and down a column into the next row) is made to cut nothing below
// the intended surface: where the straight move would, it passes through
// the points SweptMoves adds, written like positions (a merged run at one
// Z is a row of moves of one step, each checked, so it stays merged only
// where every step of it is safe).
//
// The options' finishing direction turns the passes: along Y the lines are
// the columns, from the left, the first visited from the top row down and
// the next one back up, moving to the next column at the top or bottom
// edge, with the same merging (a change in Y alone is held back) and the
// same checks of every move; along X and then Y, the passes along X are
// followed by one more pass along Y over the last pass's surface. Each
// position keeps its Z whichever way it is visited.
void WriteSurfacePasses(const BrightnessRaster& brightness, const ToolpathParameters& p,
                        const ToolpathOptionValues& o, bool allowRapidTraverse, MoveSink& sink,
                        RunFront& front);

}  // namespace litho
