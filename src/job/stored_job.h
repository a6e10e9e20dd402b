#pragma once

#include <string>

#include "job/job_settings.h"
#include "settings/lithophane_settings.h"
#include "settings/toolpath_options_file.h"

namespace litho {

// The stored settings that a job's nine texts and three choices are kept as
// (the units as item 1 for inches, 0 for millimetres).
StoredSettings StoredSettingsOfJob(const JobSettings& job);

// Puts stored settings into a job: the nine texts and the three choices
// (any units item other than 0 is inches). The file names and the decimal
// separator stay as they are.
void ApplyStoredSettings(const StoredSettings& stored, JobSettings& job);

// A job with the first-start values, their numbers written and read with
// `separator` (the locale's).
JobSettings FirstStartJob(char separator);

// For the command-line generator: takes the defaults of a job from a
// settings file written by the window. Keys 1 to 9 replace the job's texts,
// "Width" sets widthSpecified, "AllowRapidTraverse" allowRapidTraverse and
// "Units" (clamped, any index other than 0) inches. A key that is missing,
// or a flag or units value that is not a whole number, leaves the job's
// value as it was. Throws std::runtime_error naming the file when it cannot
// be read (missing, a folder, no permission, too large) or is not text (a
// picture given by mistake: it holds a NUL byte). The section
// "Toolpath Options" sets job.toolpath (see ToolpathOptionsFromStored).
void ApplySettingsFileToJob(const std::string& path, JobSettings& job);

// The options as stored and as a run takes them. A cutter, tone or finish
// word that is not known throws std::runtime_error naming the key and the word.
ToolpathOptions ToolpathOptionsFromStored(const StoredToolpathOptions& stored);
StoredToolpathOptions StoredFromToolpathOptions(const ToolpathOptions& options);

}  // namespace litho
