#pragma once

#include "parameters/run_job.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_writer.h"
#include "parameters/option_values.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// What a run with cutter-true options (UsesToolpathOptions) works from, made
// before anything is written: the options' values, the brightness resampled
// for a stepover (the run then goes on as for a picture of the new size) and
// the parameters derived from it.
struct CutterTruePlan {
  ToolpathOptionValues options;
  const BrightnessRaster* source = nullptr;  // the picture's own brightness
  BrightnessRaster resampled;                // used when options.resampled
  ToolpathParameters params;
  bool allBlack = false;  // the resampled picture holds no light: nothing to write

  const BrightnessRaster& Brightness() const { return options.resampled ? resampled : *source; }
};

// Checks the options' values, resamples and derives the parameters. Throws
// ToolpathOptionRefusal or RunRefusal (nothing is written then) and
// FloatingPointError. `brightness` must outlive the plan.
CutterTruePlan PlanWithToolpathOptions(const RunJob& job, const BrightnessRaster& brightness);

// Writes the header with the options' lines, the passes with a Z for every
// position, and the closing lines. The plan must not be all black.
void WritePlannedPasses(const RunJob& job, const CutterTruePlan& plan, MoveSink& sink, RunFront& front);

}  // namespace litho
