#pragma once

#include <optional>

#include "parameters/run_job.h"
#include "toolpath/brightness.h"
#include "toolpath/cutter_true_run.h"
#include "gcode/gcode_writer.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// What a program will be, settled before a line of it is written: the
// parameters, and the cutter-true plan when an option is on. The run and the
// preview make the same program from it.
struct ProgramPlan {
  ToolpathParameters params;
  std::optional<CutterTruePlan> cutterTrue;
  bool allBlack = false;  // a stepover's averages left no light: nothing to write
};

// Derives the parameters (through the cutter-true plan when an option is on)
// and makes every check that refuses a run. `brightness` must outlive the
// plan. Throws RunRefusal (and ToolpathOptionRefusal, one of them) and
// FloatingPointError.
ProgramPlan PlanProgram(const RunJob& job, const BrightnessRaster& brightness, int maxBrightness);

// The program of a plan that is not all black, into `sink`: its header,
// the moves of every pass, and its closing lines.
void WriteProgram(const RunJob& job, const BrightnessRaster& brightness, const ProgramPlan& plan,
                  MoveSink& sink, RunFront& front);

}  // namespace litho
