#include "toolpath/cutter_true_run.h"

#include <algorithm>

#include "toolpath/option_values.h"
#include "toolpath/resample.h"
#include "toolpath/surface_raster.h"
#include "toolpath/toolpath_parameters.h"

namespace litho {

bool WriteWithToolpathOptions(const JobSettings& job, const BrightnessRaster& picture, GCodeWriter& writer,
                              RunFront& front) {
  ToolpathOptionValues o = ReadToolpathOptionValues(job);
  o.pictureWidth = picture.width;
  o.pictureHeight = picture.height;
  const BrightnessRaster* brightness = &picture;
  BrightnessRaster resampled;
  int maxBrightness = 0;
  const int positions = o.stepoverGiven ? StepoverPositions(job, picture.width, picture.height, o.stepover) : 0;
  if (positions > 0) {
    const PictureSize size = ResampledSize(picture.width, picture.height, job.widthSpecified, positions);
    maxBrightness = ResampleBrightness(picture, size, resampled);
    brightness = &resampled;
    o.resampled = true;
  } else {
    maxBrightness = *std::max_element(picture.values.begin(), picture.values.end());
  }
  if (maxBrightness < 1) return false;
  const ToolpathParameters p = DeriveParameters(job, brightness->width, brightness->height, maxBrightness);
  writer.Header(job, p, &o);
  WriteSurfacePasses(*brightness, p, o, job.allowRapidTraverse, writer, front);
  return true;
}

}  // namespace litho
