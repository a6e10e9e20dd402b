#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "picture/picture_raster.h"
#include "toolpath/job_settings.h"
#include "toolpath/run_front.h"

namespace litho {

// A failure that ends a run and goes to the error box: arithmetic errors
// (FloatingPointError), the output file that cannot be created or written,
// a program too large for memory.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  // The most bytes the G-code program may take in memory; 0 picks a limit
  // from the machine's memory.
  uint64_t memoryLimit = 0;
};

// The run after its checks and after the caller has locked its controls:
// surveys the brightness, reads the settings, builds the program in memory
// and saves it under job.gcodeFileName, reporting each phase through `front`.
// Returns the number of lines saved (0 for an all-black picture or a refused
// depth of cut). Throws FloatingPointError or RunError; no output file is
// left behind when it throws.
int64_t GenerateToolpath(const JobSettings& job, const PictureRaster& picture, RunFront& front,
                         const RunOptions& options = {});

// The final status text, "Finished, N Lines of G Code saved.".
std::string FinishedText(int64_t linesSaved);

}  // namespace litho
