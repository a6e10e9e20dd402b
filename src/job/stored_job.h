#pragma once

#include <string>

#include "job/job_settings.h"

namespace litho {

// For the command-line generator: takes the defaults of a job from a
// settings file written by the window. Keys 1 to 9 replace the job's texts,
// "Width" sets widthSpecified, "AllowRapidTraverse" allowRapidTraverse and
// "Units" (clamped, any index other than 0) inches. A key that is missing,
// or a flag or units value that is not a whole number, leaves the job's
// value as it was. Throws std::runtime_error naming the file when it cannot
// be read (missing, a folder, no permission, too large).
void ApplySettingsFileToJob(const std::string& path, JobSettings& job);

}  // namespace litho
