#pragma once

#include "job/job_settings.h"
#include "toolpath/brightness.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/run_front.h"

namespace litho {

// The program of a run with cutter-true options (UsesToolpathOptions):
// checks the options' values, resamples the brightness for a stepover (the
// run then goes on as for a picture of the new size), derives the
// parameters, and writes the header with the options' lines, the passes
// with a Z for every position, and the closing lines. Returns false, having
// written nothing, when the resampled picture is all black. Throws
// ToolpathOptionRefusal or DepthOfCutRefusal before anything is written,
// and FloatingPointError.
bool WriteWithToolpathOptions(const JobSettings& job, const BrightnessRaster& brightness, GCodeWriter& writer,
                              RunFront& front);

}  // namespace litho
