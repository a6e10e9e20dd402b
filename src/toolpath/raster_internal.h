#pragma once

// Not for the program: a second way through the raster passes, for the
// tests to compare with the first.

#include "toolpath/raster.h"

namespace litho {

// WriteRasterPasses without the shortcut for rows whose positions all
// differ: every row takes the general path. The output is the same.
void WriteRasterPassesByGeneralPath(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                    bool allowRapidTraverse, MoveSink& sink, RunFront& front);

}  // namespace litho
