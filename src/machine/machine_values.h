#pragma once

#include <string>

#include "job/job_settings.h"
#include "machine/machining_time.h"

namespace litho {

// Reads the machine's rapid rate or acceleration as typed in the preview
// window, the settings file or on the command line: a plain positive number
// (StrictTextToFloat) in `separator` or with a point, in inches per minute
// or per second squared when `inches`, else in millimetres. Sets
// `millimetres` to the value in millimetres and returns true; returns false,
// leaving `millimetres` alone, for any other text (the empty one included)
// and for a value beyond a double once in millimetres.
bool ReadMachineValue(const std::string& text, char separator, bool inches, double& millimetres);

inline constexpr const char* kRapidRateRefused = "Rapid Rate must be a positive number";
inline constexpr const char* kAccelerationRefused = "Acceleration must be a positive number";

// The machine a job's machining time is estimated for: job.toolpath's rapid
// rate and acceleration read with ReadMachineValue in the job's units and
// decimal separator, an empty text giving MachineLimits' default. Throws
// ToolpathOptionRefusal with the texts above. With job.toolpath.grblSettings
// the axes' own limits and the junction deviation come from that `$$`
// listing (ReadGrblSettingsFile, which throws RunError).
MachineLimits MachineLimitsOfJob(const JobSettings& job);

}  // namespace litho
