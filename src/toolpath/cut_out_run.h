#pragma once

#include <cstdint>
#include <string>

#include "parameters/run_job.h"
#include "picture/picture_raster.h"
#include "toolpath/run_front.h"

namespace litho {

// The cut-out beside a run of the window (job.toolpath.cutOut): checked
// with the run's other checks, written once the lithophane's program is.

// Why the cut-out cannot be written, before anything is: its file's name
// taken (by anything), the options' values, or a plan that does not fit
// (the tabs, the levels, the words). Empty when it can.
std::string CheckCutOut(const RunJob& job, const PictureRaster& picture);

// Plans and writes "<stem>-cutout<ext>" beside job.gcodeFileName, never
// over an existing file. Its refusals and failures go to `front` as
// message boxes; returns the lines written (0 when none).
int64_t GenerateCutOut(const RunJob& job, const PictureRaster& picture, RunFront& front);

}  // namespace litho
