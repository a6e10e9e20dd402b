#pragma once

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "picture/picture_raster.h"
#include "job/job_settings.h"
#include "toolpath/run_front.h"

namespace litho {

struct RunOptions {
  // The most bytes the G-code program may take in memory; 0 picks a limit
  // from the machine's memory.
  uint64_t memoryLimit = 0;
};

// The run after its checks and after the caller has locked its controls:
// surveys the brightness, reads the settings, builds the program in memory
// and saves it under job.gcodeFileName, reporting each phase through `front`.
// Returns the number of lines saved (0 for an all-black picture or refused
// settings, RunRefusal). Throws FloatingPointError or RunError; no output
// file is left behind when it throws.
int64_t GenerateToolpath(const JobSettings& job, const PictureRaster& picture, RunFront& front,
                         const RunOptions& options = {});

// The final status text, "Finished, N Lines of G Code saved.".
std::string FinishedText(int64_t linesSaved);

}  // namespace litho
