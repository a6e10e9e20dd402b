#pragma once

#include <string>

#include "job/job_settings.h"
#include "settings/toolpath_options_file.h"

namespace litho {

// For the command-line generator: takes the defaults of a job from a
// settings file written by the window. Keys 1 to 9 replace the job's texts,
// "Width" sets widthSpecified, "AllowRapidTraverse" allowRapidTraverse and
// "Units" (clamped, any index other than 0) inches. A key that is missing,
// or a flag or units value that is not a whole number, leaves the job's
// value as it was. Throws std::runtime_error naming the file when it cannot
// be read (missing, a folder, no permission, too large). The section
// "Toolpath Options" sets job.toolpath (see ToolpathOptionsFromStored).
void ApplySettingsFileToJob(const std::string& path, JobSettings& job);

// The options as stored and as a run takes them. A cutter or tone word that
// is not known throws std::runtime_error naming the key and the word.
ToolpathOptions ToolpathOptionsFromStored(const StoredToolpathOptions& stored);
StoredToolpathOptions StoredFromToolpathOptions(const ToolpathOptions& options);

}  // namespace litho
