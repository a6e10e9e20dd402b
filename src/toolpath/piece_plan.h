#pragma once

#include <memory>

#include "parameters/run_job.h"
#include "picture/picture_raster.h"
#include "toolpath/brightness.h"
#include "toolpath/program_plan.h"

namespace litho {

// The run's text for a picture with no light in it.
inline constexpr const char* kPictureAllBlack = "Picture is all black.\n\nLithophane aborted";

// The program a run will write, planned from the picture before any file
// is made, for the files made beside the program (the heightmap, the
// cut-out): the brightness and the plan that refers to it.
struct PiecePlan {
  BrightnessRaster brightness;
  ProgramPlan plan;
  ToolpathOptionValues options;  // the plan's, or the defaults of a plain run

  // The brightness the positions are made from: after a stepover's
  // resampling, one value per cutter position.
  const BrightnessRaster& Positions() const {
    return plan.cutterTrue ? plan.cutterTrue->Brightness() : brightness;
  }
};

// Surveys and plans as the run does. Throws RunRefusal (with the run's
// all-black text for a picture of no light) and FloatingPointError.
std::unique_ptr<PiecePlan> PlanPiece(const RunJob& job, const PictureRaster& picture);

// The Z of the stock's bottom: workZ less the stock's thickness (job.stockThickness,
// which throws ToolpathOptionRefusal when its text was refused).
double StockBottomZ(const RunJob& job, double workZ);

}  // namespace litho
