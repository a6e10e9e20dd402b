#pragma once

#include "toolpath/brightness.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/run_front.h"
#include "toolpath/toolpath_parameters.h"

namespace litho {

// The moves of every pass and the closing lines: a zigzag of scanlines from
// the top left, one cutter position per pixel, equal depths along a
// scanline merged into one move, rapid moves over black runs when allowed.
// Throws FloatingPointError when a position or depth does not fit a double.
void WriteRasterPasses(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapidTraverse,
                       GCodeWriter& writer, RunFront& front);

}  // namespace litho
