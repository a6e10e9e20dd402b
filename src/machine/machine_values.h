#pragma once

#include "machine/machining_time.h"
#include "parameters/run_job.h"

namespace litho {

// The machine a job's machining time is estimated for: the job's rapid
// rate and acceleration as read (ReadMachineNumbers, parameters/
// job_readers.h), MachineLimits' default for an empty text. Throws the
// ToolpathOptionRefusal of a text that was refused. With a GRBL settings
// file the axes' own limits and the junction deviation come from that `$$`
// listing (ReadGrblSettingsFile, which throws RunError).
MachineLimits MachineLimitsOfJob(const RunJob& job);

}  // namespace litho
