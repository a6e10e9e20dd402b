#include "toolpath/program_plan.h"

#include "toolpath/raster.h"

namespace litho {

ProgramPlan PlanProgram(const RunJob& job, const BrightnessRaster& brightness, int maxBrightness) {
  ProgramPlan plan;
  if (job.usesOptions) {
    plan.cutterTrue.emplace(PlanWithToolpathOptions(job, brightness));
    plan.allBlack = plan.cutterTrue->allBlack;
    if (plan.allBlack) return plan;
    plan.params = plan.cutterTrue->params;
  } else {
    plan.params = DeriveParameters(job.numbers, job.widthSpecified, brightness.width, brightness.height, maxBrightness);
  }
  CheckDeepestPass(plan.params);
  CheckWordNumbers(plan.params);
  CheckStepPerPixel(plan.params);
  return plan;
}

void WriteProgram(const RunJob& job, const BrightnessRaster& brightness, const ProgramPlan& plan,
                  MoveSink& sink, RunFront& front) {
  if (plan.cutterTrue) {
    WritePlannedPasses(job, *plan.cutterTrue, sink, front);
  } else {
    ProgramParts lines(sink);
    lines.Header(job, plan.params);
    WriteRasterPasses(brightness, plan.params, job.allowRapidTraverse, sink, front);
    lines.Closing(plan.params);
  }
}

}  // namespace litho
