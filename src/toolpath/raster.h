#pragma once

#include "toolpath/brightness.h"
#include "gcode/gcode_writer.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// The moves of every pass, after the header and before the closing lines
// (the program's, see WriteProgram): a zigzag of scanlines from the top
// left, one cutter position per pixel, equal depths along a scanline merged
// into one move, rapid moves over black runs when allowed, and between
// passes the return to the start. Throws FloatingPointError when a
// position or depth does not fit a double.
void WriteRasterPasses(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapidTraverse,
                       MoveSink& sink, RunFront& front);

// Every number the program's words would hold, checked before anything is
// written: the X of the outer columns, the Y of the outer rows, the Z of the
// clearance, the retract plane and the shallowest and deepest cut, the feed
// and the half feed. Throws RunRefusal with kNumbersTooLarge when one of them
// would need the scientific form, which controllers do not read.
void CheckWordNumbers(const ToolpathParameters& p);

inline constexpr const char* kNumbersTooLarge =
    "Coordinates or Feedrate too large to write as G-code\n\nConversion Aborted.";

}  // namespace litho
