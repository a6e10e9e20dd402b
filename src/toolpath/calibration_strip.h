#pragma once

// The calibration strip: a step wedge cut from the stock, whose backlit
// photo tells how much light the material passes (light_fit). It is made as
// a picture of its own, one grey per cell, run through the picture's run,
// so that the feeds, the clearance, the units, the passes, the cutter's
// compensation and every controller rule are those of a picture's program.

#include <vector>

#include "parameters/run_job.h"
#include "picture/picture_raster.h"
#include "toolpath/generation_run.h"
#include "machine/machining_time.h"
#include "parameters/option_values.h"
#include "toolpath/run_front.h"

namespace litho {

// Cutter positions along a cell when no stepover is given.
inline constexpr int kStripPositionsPerCell = 20;

inline constexpr const char* kStripCutterRefused =
    "Tool Diameter must be less than half a cell of the Calibration Strip (Dimension / Strip Steps)"
    "\n\nConversion Aborted.";
inline constexpr const char* kStripStepoverRefused =
    "Stepover must leave at least 2 cutter positions across each cell of the Calibration Strip, "
    "and at most 100000 along it\n\nConversion Aborted.";

// The job and the picture whose run cuts the strip: `job` with the width
// given, the linear tone curve and no tone controls, the stepover used for
// the picture's own size (20 positions per cell without one) and
// calibrationStrip set; the picture one cell high and Dimension long, each
// cell's pixels at brightness k x m (m = 765 / (cells - 1), whole), so that
// the linear tone curve puts cell k at depth x k / (cells - 1) exactly.
// Throws ToolpathOptionRefusal.
struct StripRun {
  RunJob job;
  PictureRaster picture;
  StripLayout layout;
};
StripRun MakeStripRun(const StripJob& job);

// The strip's program into a new file under job.gcodeFileName, as
// GenerateTimedToolpath writes a picture's; a refusal of the strip's own
// numbers is shown like the run's refusals (a "Warning" box, nothing
// written, 0 lines).
TimedRun GenerateCalibrationStrip(const StripJob& job, RunFront& front, const MachineLimits& machine,
                                  const RunOptions& options = {});

}  // namespace litho
