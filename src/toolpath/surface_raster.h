#pragma once

#include <vector>

#include "base/large_array.h"
#include "toolpath/brightness.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/option_values.h"
#include "toolpath/run_front.h"
#include "toolpath/toolpath_parameters.h"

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

// The moves of every pass and the closing lines, like WriteRasterPasses but
// with a Z for every position of every pass (PassSurface): the same zigzag,
// the same merging of equal Z values and the same rapid moves at the
// clearance height.
void WriteSurfacePasses(const BrightnessRaster& brightness, const ToolpathParameters& p,
                        const ToolpathOptionValues& o, bool allowRapidTraverse, GCodeWriter& writer,
                        RunFront& front);

}  // namespace litho
