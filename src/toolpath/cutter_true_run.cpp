#include "toolpath/cutter_true_run.h"

#include <algorithm>

#include "parameters/option_values.h"
#include "toolpath/resample.h"
#include "toolpath/surface_raster.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

CutterTruePlan PlanWithToolpathOptions(const RunJob& job, const BrightnessRaster& picture) {
  CutterTruePlan plan;
  plan.source = &picture;
  plan.options = job.options.Get();
  plan.options.pictureWidth = picture.width;
  plan.options.pictureHeight = picture.height;
  int maxBrightness = 0;
  const int positions =
      plan.options.stepoverGiven
          ? StepoverPositions(job.numbers, job.widthSpecified, picture.width, picture.height, plan.options.stepover)
          : 0;
  if (positions > 0) {
    const PictureSize size = ResampledSize(picture.width, picture.height, job.widthSpecified, positions);
    maxBrightness = ResampleBrightness(picture, size, plan.resampled);
    plan.options.resampled = true;
  } else {
    maxBrightness = *std::max_element(picture.values.begin(), picture.values.end());
  }
  plan.allBlack = maxBrightness < 1;
  if (plan.allBlack) return plan;
  const BrightnessRaster& b = plan.Brightness();
  plan.params = DeriveParameters(job.numbers, job.widthSpecified, b.width, b.height, maxBrightness);
  if (plan.options.roughing && plan.params.passCount > 0) {
    // The roughing program has taken the depth down to the stock left: the
    // surface is finished in one pass, to its full depth.
    plan.params.passCount = 1;
    plan.params.unitsPerPass = maxBrightness;
  }
  return plan;
}

void WritePlannedPasses(const RunJob& job, const CutterTruePlan& plan, MoveSink& sink, RunFront& front) {
  ProgramParts lines(sink);
  lines.Header(job, plan.params, &plan.options);
  WriteSurfacePasses(plan.Brightness(), plan.params, plan.options, job.allowRapidTraverse, sink, front);
  lines.Closing(plan.params);
}

}  // namespace litho
