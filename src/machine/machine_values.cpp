#include "machine/machine_values.h"

#include <cmath>

#include "base/numeric_fields.h"
#include "machine/grbl_settings.h"
#include "parameters/option_values.h"

namespace litho {

bool ReadMachineValue(const std::string& text, char separator, bool inches, double& millimetres) {
  double value = 0;
  if (!StrictTextToFloat(text, separator, value) && !(separator != '.' && StrictTextToFloat(text, '.', value))) {
    return false;
  }
  const double mm = inches ? value * kMillimetresPerInch : value;
  // "0" and "-0" are not positive; the strict conversion reads no NaN.
  if (!(mm > 0) || !std::isfinite(mm)) return false;
  millimetres = mm;
  return true;
}

MachineLimits MachineLimitsOfJob(const JobSettings& job) {
  MachineLimits machine;
  const auto read = [&job](const std::string& text, double& target, const char* refusal) {
    if (!text.empty() && !ReadMachineValue(text, job.decimalSeparator, job.inches, target)) {
      throw ToolpathOptionRefusal(refusal);
    }
  };
  read(job.toolpath.rapidRate, machine.rapidRate, kRapidRateRefused);
  read(job.toolpath.acceleration, machine.acceleration, kAccelerationRefused);
  if (!job.toolpath.grblSettings.empty()) {
    ApplyGrblSettings(ReadGrblSettingsFile(job.toolpath.grblSettings), machine);
  }
  return machine;
}

}  // namespace litho
