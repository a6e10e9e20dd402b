#include "toolpath/generation_run.h"

#include <new>

#include "toolpath/brightness.h"
#include "toolpath/cutter_true_run.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/option_values.h"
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
      auto refuse = [&front](const char* text) {
        front.ShowMessage(text, kWarningCaption);
        front.ShowStatus(kConversionAborted);
      };
      GCodeWriter writer(program);
      bool written = true;
      if (UsesToolpathOptions(job.toolpath)) {
        try {
          written = WriteWithToolpathOptions(job, brightness, writer, front);
        } catch (const ToolpathOptionRefusal& refusal) {
          refuse(refusal.what());
          return 0;
        } catch (const DepthOfCutRefusal& refusal) {
          refuse(refusal.what());
          return 0;
        }
        if (!written) front.ShowMessage("Picture is all black.\n\nLithophane aborted", kErrorCaption);
      } else {
        ToolpathParameters params;
        try {
          params = DeriveParameters(job, picture.width, picture.height, maxBrightness);
        } catch (const DepthOfCutRefusal& refusal) {
          refuse(refusal.what());
          return 0;
        }
        writer.Header(job, params);
        WriteRasterPasses(brightness, params, job.allowRapidTraverse, writer, front);
      }

      if (written) {
        linesSaved = static_cast<int64_t>(program.Lines());
        front.ShowStatus("Saving File");
        SaveProgram(program, job.gcodeFileName);
      }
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
