#include "toolpath/generation_run.h"

#include <new>

#include "toolpath/brightness.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/output_file.h"
#include "toolpath/program_buffer.h"
#include "toolpath/raster.h"
#include "toolpath/toolpath_parameters.h"

namespace litho {

std::string FinishedText(int64_t linesSaved) {
  return "Finished, " + std::to_string(linesSaved) + " Lines of G Code saved.";
}

int64_t GenerateToolpath(const JobSettings& job, const PictureRaster& picture, RunFront& front,
                         const RunOptions& options) {
  try {
    front.ShowStatus("Checking max brightness values");
    BrightnessRaster brightness;
    const int maxBrightness = SurveyBrightness(picture, brightness);

    int64_t linesSaved = 0;
    ProgramBuffer program(options.memoryLimit);
    if (maxBrightness < 1) {
      front.ShowMessage("Picture is all black.\n\nLithophane aborted", kErrorCaption);
    } else {
      front.ShowStatus("Writing toolpath");
      ToolpathParameters params;
      try {
        params = DeriveParameters(job, picture.width, picture.height, maxBrightness);
        CheckDeepestPass(params);
        CheckWordNumbers(params);
      } catch (const RunRefusal& refusal) {
        front.ShowMessage(refusal.what(), kWarningCaption);
        front.ShowStatus(kConversionAborted);
        return 0;
      }
      GCodeWriter writer(program);
      writer.Header(job, params);
      WriteRasterPasses(brightness, params, job.allowRapidTraverse, writer, front);

      linesSaved = static_cast<int64_t>(program.Lines());
      front.ShowStatus("Saving File");
      SaveProgram(program, job.gcodeFileName);
    }
    front.ShowStatus("Clearing Memory");
    program.Release();
    front.ShowStatus(FinishedText(linesSaved));
    return linesSaved;
  } catch (const std::bad_alloc&) {
    throw RunError(kProgramTooLarge);
  }
}

}  // namespace litho
